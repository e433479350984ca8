#pragma once
// A text that holds a secret on its way to an engine (a password): its
// characters are overwritten when it goes, however the scope ends, so no copy
// lingers in freed memory. Both engine bridges keep their passwords in one.
#include <QByteArray>
#include <QString>
#include <utility>

#include "engines/common/secure_wipe.h"

namespace kiv {

// Overwrites the text's characters when this text is their only holder (a
// buffer still shared belongs to someone else too, who wipes their own), then
// empties it.
inline void WipeSecret(QString &text) {
    if (!text.isEmpty() && text.isDetached())
        engine::SecureWipe(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

inline void WipeSecret(QByteArray &bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        engine::SecureWipe(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// One secret text, wiped when it goes.
template <typename Text>
class Secret {
  public:
    Secret() = default;
    explicit Secret(Text text) : value(std::move(text)) {}
    ~Secret() { WipeSecret(value); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    Text value;
};

}  // namespace kiv
