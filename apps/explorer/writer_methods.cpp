#include "writer_methods.h"

#include <QCoreApplication>
#include <algorithm>

namespace explorer {
namespace {

class WriterMethodNames {
    Q_DECLARE_TR_FUNCTIONS(explorer::WriterMethods)
};

constexpr int kDeflate = 8;

}  // namespace

QList<WriterMethod> WriterMethods() {
    // AddOptions::methodId takes these two.
    return {{kDeflate, WriterMethodNames::tr("Deflate")}, {0, WriterMethodNames::tr("Store")}};
}

int WritableMethod(int id) {
    const QList<WriterMethod> methods = WriterMethods();
    return std::any_of(methods.cbegin(), methods.cend(),
                       [id](const WriterMethod &m) { return m.id == id; })
               ? id
               : kDeflate;
}

}  // namespace explorer
