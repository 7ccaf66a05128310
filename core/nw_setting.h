#pragma once
// Typed settings: a named value (key path and value name) in a settings
// container, with a default and a fixed type. A setting reads its value when it
// is attached to its container (or, when that read was skipped, on first use by
// the getter of its own type), keeps it in memory and writes it back to the
// container as soon as it changes. Controls bind to a setting through a
// TNWSettingConnector.
//
// Threads: settings are written only in the main thread. Worker threads may read
// values that are already loaded through the getter of the setting's own type:
// Boolean and Integer values are atomic, a String value is copied under a lock.
// Binary settings are for the main thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/setting_text.h"
#include "core/stream.h"

namespace lumen {

class TCustomNWSettings;
class TNWSetting;

enum class TNWSettingType {
    nwstBoolean,
    nwstCurrency,
    nwstDateTime,
    nwstFloat,
    nwstInteger,
    nwstString,
    nwstBinary,
    nwstStrings
};
// How a radio group stores its choice.
enum class TNWStoreAs { nwsaInteger, nwsaString };

// The link between a setting and the object bound to it. The bound object sets
// both callbacks, attaches the connector with SetSetting and destroys it with
// itself.
class TNWSettingConnector {
public:
    using Callback = std::function<void(TNWSettingConnector& sender)>;

    TNWSettingConnector() = default;
    ~TNWSettingConnector();
    TNWSettingConnector(const TNWSettingConnector&) = delete;
    TNWSettingConnector& operator=(const TNWSettingConnector&) = delete;

    TNWSetting* Setting() const { return m_setting; }
    // Leaves the old setting's list and joins the new one's; nullptr only detaches.
    // Attaching loads nothing.
    void SetSetting(TNWSetting* setting);

    Callback OnLoad; // setting into the bound object
    Callback OnSave; // bound object into the setting

private:
    friend class TNWSetting;
    TNWSetting* m_setting = nullptr;
};

class TNWSetting {
public:
    virtual ~TNWSetting();
    TNWSetting(const TNWSetting&) = delete;
    TNWSetting& operator=(const TNWSetting&) = delete;

    const std::string& Key() const { return m_key; }
    const std::string& Value() const { return m_value; }
    // A changed text (compared case-sensitively) is stored and the value loaded again.
    void SetKey(const std::string& key);
    void SetValue(const std::string& value);
    TNWSettingType SettingType() const { return m_type; }
    // The type is fixed by the class; writing it changes nothing.
    void SetSettingType(TNWSettingType) {}

    TCustomNWSettings* Container() const { return m_container; }
    // Attaches the setting to container (leaving the one it had) and loads the
    // value: while the container is being set up (TCustomNWSettings::BeginLoading)
    // only when its AutoLoad is on, at any other time always. nullptr detaches.
    void SetContainer(TCustomNWSettings* container);
    bool HasParent() const { return m_container != nullptr; }
    TCustomNWSettings* GetParentComponent() const { return m_container; }

    // The accessors. The getter of the setting's own type loads the value first
    // when it is not loaded yet; the others convert the value in memory. A setter
    // stores the converted value and saves it to the container when it changed.
    virtual bool AsBoolean() = 0;
    virtual void SetAsBoolean(bool v) = 0;
    virtual Currency AsCurrency() = 0;
    virtual void SetAsCurrency(Currency v) = 0;
    virtual DateTime AsDateTime() = 0;
    virtual void SetAsDateTime(DateTime v) = 0;
    virtual double AsFloat() = 0;
    virtual void SetAsFloat(double v) = 0;
    virtual std::int32_t AsInteger() = 0;
    virtual void SetAsInteger(std::int32_t v) = 0;
    virtual std::string AsString() = 0;
    virtual void SetAsString(const std::string& v) = 0;

    // Reads the value from the container; nothing without a key, a value name
    // and a container. The loaded mark is set before the read.
    virtual void Load() = 0;
    // Writes the value in memory to the container (not to the container's file).
    virtual void Save() = 0;

    bool IsLoaded() const { return m_loaded.load(); }

    void AddConnector(TNWSettingConnector* connector);
    void RemoveConnector(TNWSettingConnector* connector);
    const std::vector<TNWSettingConnector*>& Connectors() const { return m_connectors; }
    // OnLoad / OnSave of every connector in order; an exception of one callback
    // is swallowed and the next one runs.
    void LoadConnectors();
    void SaveConnectors();

protected:
    TNWSetting(TNWSettingType type, std::string key, std::string value);
    // True when Load may read the container; sets the loaded mark then.
    bool BeginLoad();
    // Runs read (a read from the container). A stored text that does not
    // convert (EConvertError, ESettingConversion) is logged once, naming the
    // store and the text, and false comes back: the caller keeps the default,
    // so one bad value never stops the start. Other errors pass.
    bool ReadConverted(const std::function<void()>& read);
    void EnsureLoaded() {
        if (!m_loaded.load())
            Load();
    }

private:
    std::string m_key;
    std::string m_value;
    TCustomNWSettings* m_container = nullptr;
    TNWSettingType m_type;
    std::vector<TNWSettingConnector*> m_connectors;
    std::atomic<bool> m_loaded{false};
};

class TNWSettingBoolean : public TNWSetting {
public:
    TNWSettingBoolean() : TNWSettingBoolean({}, {}, false) {}
    TNWSettingBoolean(std::string key, std::string value, bool defaultValue);

    bool DefaultValue() const { return m_default; }
    void SetDefaultValue(bool v);

    bool AsBoolean() override;
    void SetAsBoolean(bool v) override;
    Currency AsCurrency() override;
    void SetAsCurrency(Currency v) override;
    DateTime AsDateTime() override;
    void SetAsDateTime(DateTime v) override;
    double AsFloat() override;
    void SetAsFloat(double v) override;
    std::int32_t AsInteger() override;
    void SetAsInteger(std::int32_t v) override;
    std::string AsString() override;
    void SetAsString(const std::string& v) override;
    void Load() override;
    void Save() override;

private:
    void Store(bool v);
    std::atomic<bool> m_held{false};
    bool m_default;
};

class TNWSettingInteger : public TNWSetting {
public:
    TNWSettingInteger() : TNWSettingInteger({}, {}, 0) {}
    TNWSettingInteger(std::string key, std::string value, std::int32_t defaultValue);

    std::int32_t DefaultValue() const { return m_default; }
    void SetDefaultValue(std::int32_t v);

    bool AsBoolean() override;
    void SetAsBoolean(bool v) override;
    Currency AsCurrency() override;
    void SetAsCurrency(Currency v) override;
    DateTime AsDateTime() override;
    void SetAsDateTime(DateTime v) override;
    double AsFloat() override;
    void SetAsFloat(double v) override;
    std::int32_t AsInteger() override;
    void SetAsInteger(std::int32_t v) override;
    std::string AsString() override;
    void SetAsString(const std::string& v) override;
    void Load() override;
    void Save() override;

    // Adds one to the stored value and returns the sum. The container reads and
    // writes in one step, which the registry store does atomically across
    // processes. Without a container only the value in memory changes.
    std::int32_t Increment();

private:
    void Store(std::int32_t v);
    std::atomic<std::int32_t> m_held{0};
    std::int32_t m_default;
};

class TNWSettingString : public TNWSetting {
public:
    // Gives the 32-byte key of enciphered settings; raises when it has none.
    using CipherKeySource = std::function<std::string()>;

    TNWSettingString() : TNWSettingString({}, {}, {}) {}
    TNWSettingString(std::string key, std::string value, std::string defaultValue, bool encrypted = false);

    const std::string& DefaultValue() const { return m_default; }
    void SetDefaultValue(const std::string& v);
    // Enciphered in the store; the value in memory is always the plain text.
    bool Encrypted() const { return m_encrypted; }
    void SetEncrypted(bool v) { m_encrypted = v; }
    void SetCipherKeySource(CipherKeySource source) { m_keySource = std::move(source); }

    bool AsBoolean() override;
    void SetAsBoolean(bool v) override;
    Currency AsCurrency() override;
    void SetAsCurrency(Currency v) override;
    DateTime AsDateTime() override;
    void SetAsDateTime(DateTime v) override;
    double AsFloat() override;
    void SetAsFloat(double v) override;
    std::int32_t AsInteger() override;
    void SetAsInteger(std::int32_t v) override;
    std::string AsString() override; // safe from any thread once loaded
    void SetAsString(const std::string& v) override;
    // A stored enciphered text that cannot be deciphered reads as the empty text
    // (one log line; the stored text stays as it is).
    void Load() override;
    void Save() override;

private:
    std::string Held() const;
    void SetHeld(std::string v);
    void Store(const std::string& v);
    mutable std::mutex m_mutex;
    std::string m_held;
    std::string m_default;
    bool m_encrypted;
    CipherKeySource m_keySource;
};

class TNWSettingBinary : public TNWSetting {
public:
    TNWSettingBinary() : TNWSettingBinary({}, {}) {}
    TNWSettingBinary(std::string key, std::string value);

    // The setting's own stream at position 0 (loaded first when needed); the
    // setting keeps owning it.
    TMemoryStream& AsStream();
    // Copies all of source (its position is kept) and saves, always. nullptr or
    // an empty source stores an empty value. The setting's own stream may be given.
    void SetAsStream(TStream* source);

    // Every other accessor raises "The only valid As* property for
    // TNWSettingBinary is AsStream!".
    bool AsBoolean() override;
    void SetAsBoolean(bool v) override;
    Currency AsCurrency() override;
    void SetAsCurrency(Currency v) override;
    DateTime AsDateTime() override;
    void SetAsDateTime(DateTime v) override;
    double AsFloat() override;
    void SetAsFloat(double v) override;
    std::int32_t AsInteger() override;
    void SetAsInteger(std::int32_t v) override;
    std::string AsString() override;
    void SetAsString(const std::string& v) override;
    void Load() override;
    void Save() override;

private:
    std::unique_ptr<TMemoryStream> m_stream;
};

} // namespace lumen
