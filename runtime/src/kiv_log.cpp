/*
 * Writes the exception being handled as one warning under the kivzip category, prefixed with the
 * caller's label.
 */
#include "runtime/kiv_log.h"

#include <exception>

#include "runtime/kiv_error.h"

namespace kiv {

Q_LOGGING_CATEGORY(lcKivZip, "kivzip")

void WarnCaught(const char *where) noexcept {
    try {
        try {
            // Raises the current exception again to sort it by type; outside a catch block this
            // would end the program.
            throw;
        } catch (const KivError &error) {
            qCWarning(lcKivZip, "%s: error %d (%s): %s", where, error.Number(),
                      qUtf8Printable(error.Source()), qUtf8Printable(error.Description()));
        } catch (const std::exception &error) {
            qCWarning(lcKivZip, "%s: %s", where, error.what());
        } catch (...) {
            qCWarning(lcKivZip, "%s: unknown failure", where);
        }
    } catch (...) {
        // Logging itself failed (no memory): nothing more can be done.
    }
}

}  // namespace kiv
