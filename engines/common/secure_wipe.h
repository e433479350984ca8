#pragma once
// Overwrites memory that held a secret (a password, cipher keys) so the
// compiler cannot drop the stores as dead.
#include <cstddef>
#include <memory>
#include <string>

namespace kiv::engine {

inline void SecureWipe(void *data, size_t size) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size--) *p++ = 0;
}

// Wipes the string's whole buffer (its capacity too), then empties it.
inline void SecureWipe(std::string &text) {
    if (text.capacity() > 0)
        SecureWipe(text.data(), text.capacity());
    text.clear();
}

// A secret shared with worker threads, wiped when the last user lets go.
inline std::shared_ptr<const std::string> ShareSecret(const std::string &secret) {
    return std::shared_ptr<const std::string>(new std::string(secret), [](const std::string *p) {
        SecureWipe(*const_cast<std::string *>(p));
        delete p;
    });
}

}  // namespace kiv::engine
