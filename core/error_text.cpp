/*
 * Rethrows a stored exception to read its message: what() of a std::exception, otherwise "Unknown
 * error".
 */
#include "core/error_text.h"

namespace lumen {

std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace lumen
