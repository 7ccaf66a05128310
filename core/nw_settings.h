#pragma once
// Settings containers: the store behind a group of typed settings. A container
// lists the settings attached to it, offers one read and one write per value
// type addressed by a key path ("Settings\Limits") and a value name, loads and
// saves the bound controls of all its settings in one call, and opens its store
// lazily: OnBeforeOpen fires just before the first access, so the owner can
// still choose the file or the key.
//
// Containers have no lock: they are used from the main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/nw_utils.h"
#include "core/setting_text.h"
#include "core/stream.h"

namespace lumen {

class TNWSetting;

// A stored text that does not convert to its value's type (besides the
// platform's EConvertError). A setting that meets one keeps its default.
class ESettingConversion : public TNWException {
public:
    using TNWException::TNWException;
};

// The whole content of a stream, read from its start; its position is kept.
std::string StreamBytes(TStream& stream);

class TCustomNWSettings {
public:
    virtual ~TCustomNWSettings();
    TCustomNWSettings(const TCustomNWSettings&) = delete;
    TCustomNWSettings& operator=(const TCustomNWSettings&) = delete;

    // Load each setting as it is attached while the container is set up, and all
    // connectors when the set-up ends (on at creation).
    bool AutoLoad() const { return m_autoLoad; }
    void SetAutoLoad(bool v) { m_autoLoad = v; }
    // Save when the container is destroyed unless a Save ran already (off at
    // creation). Nothing on this system turns it on.
    bool AutoSave() const { return m_autoSave; }
    void SetAutoSave(bool v) { m_autoSave = v; }

    // Fired once, with the container, just before the store is first opened.
    std::function<void(TCustomNWSettings& sender)> OnBeforeOpen;

    // Set-up brackets around attaching the settings of a module: settings
    // attached in between load only when AutoLoad is on; Loaded ends the set-up
    // and, with AutoLoad on, runs LoadConnectors.
    void BeginLoading() { m_loading = true; }
    void Loaded();
    bool IsLoading() const { return m_loading; }

    void AddSetting(TNWSetting* setting);
    void RemoveSetting(TNWSetting* setting);
    const std::vector<TNWSetting*>& Settings() const { return m_settings; }

    // LoadConnectors of every setting in order, each in its own error guard.
    void LoadConnectors();
    // Runs SaveConnectors of every setting (each in its own error guard), so
    // bound controls write their values; stores with a file then write it.
    virtual void Save();
    // Where the values live, for log lines (the file of a file store); "" when
    // there is nothing to name.
    virtual std::string StoreName() const { return {}; }

    // ---- store operations; each first calls OpenKey
    virtual void OpenKey(const std::string& path) = 0;
    virtual bool ReadBoolean(const std::string& key, const std::string& name, bool defaultValue) = 0;
    virtual void WriteBoolean(const std::string& key, const std::string& name, bool value) = 0;
    virtual Currency ReadCurrency(const std::string& key, const std::string& name, Currency defaultValue) = 0;
    virtual void WriteCurrency(const std::string& key, const std::string& name, Currency value) = 0;
    virtual DateTime ReadDateTime(const std::string& key, const std::string& name, DateTime defaultValue) = 0;
    virtual void WriteDateTime(const std::string& key, const std::string& name, DateTime value) = 0;
    virtual double ReadFloat(const std::string& key, const std::string& name, double defaultValue) = 0;
    virtual void WriteFloat(const std::string& key, const std::string& name, double value) = 0;
    virtual std::int32_t ReadInteger(const std::string& key, const std::string& name,
                                     std::int32_t defaultValue) = 0;
    virtual void WriteInteger(const std::string& key, const std::string& name, std::int32_t value) = 0;
    virtual std::string ReadString(const std::string& key, const std::string& name,
                                   const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& key, const std::string& name, const std::string& value) = 0;
    // A new stream at position 0 owned by the caller; empty when nothing is stored.
    virtual std::unique_ptr<TMemoryStream> ReadBinary(const std::string& key, const std::string& name) = 0;
    // Writes the stream's whole content.
    virtual void WriteBinary(const std::string& key, const std::string& name, TStream& stream) = 0;
    virtual std::vector<std::string> ReadStrings(const std::string& key, const std::string& name) = 0;
    virtual void WriteStrings(const std::string& key, const std::string& name,
                              const std::vector<std::string>& lines) = 0;
    // Reads the Integer value (defaultValue when none), writes it plus one and
    // returns the sum. Stores shared between processes do it atomically.
    virtual std::int32_t IncrementInteger(const std::string& key, const std::string& name,
                                          std::int32_t defaultValue);

    // The writes with a default behave exactly as the plain writes.
    void WriteBooleanDef(const std::string& key, const std::string& name, bool value, bool) {
        WriteBoolean(key, name, value);
    }
    void WriteCurrencyDef(const std::string& key, const std::string& name, Currency value, Currency) {
        WriteCurrency(key, name, value);
    }
    void WriteDateTimeDef(const std::string& key, const std::string& name, DateTime value, DateTime) {
        WriteDateTime(key, name, value);
    }
    void WriteFloatDef(const std::string& key, const std::string& name, double value, double) {
        WriteFloat(key, name, value);
    }
    void WriteIntegerDef(const std::string& key, const std::string& name, std::int32_t value, std::int32_t) {
        WriteInteger(key, name, value);
    }
    void WriteStringDef(const std::string& key, const std::string& name, const std::string& value,
                        const std::string&) {
        WriteString(key, name, value);
    }

protected:
    TCustomNWSettings() = default;
    // Fires OnBeforeOpen the first time it is called.
    void BeforeFirstOpen();
    // For destructors of stores: Save when AutoSave asks for it (errors swallowed).
    void SaveIfAutoSave() noexcept;

private:
    bool m_autoSave = false;
    bool m_autoLoad = true;
    bool m_saved = false;
    bool m_firstOpen = true;
    bool m_loading = false;
    std::vector<TNWSetting*> m_settings;
};

} // namespace lumen
