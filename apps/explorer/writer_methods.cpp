#include "writer_methods.h"

#include <QCoreApplication>
#include <algorithm>

#include "kivzip/archive.h"

namespace explorer {
namespace {

class WriterMethodNames {
    Q_DECLARE_TR_FUNCTIONS(explorer::WriterMethods)
};

constexpr int kDeflate = 8;
constexpr int kStore = 0;

}  // namespace

QList<WriterMethod> WriterMethods() {
    // The core's list, which the engine it loads decides; the names of the
    // two every writer has translated, the others are names of their own.
    QList<WriterMethod> methods;
    for (const KivZip::WritableMethod &m : KivZip::Archive::writableMethods())
        methods.append({m.id, m.id == kDeflate ? WriterMethodNames::tr("Deflate")
                              : m.id == kStore ? WriterMethodNames::tr("Store")
                                               : m.name});
    if (methods.isEmpty())
        methods = {{kDeflate, WriterMethodNames::tr("Deflate")},
                   {kStore, WriterMethodNames::tr("Store")}};
    std::stable_partition(methods.begin(), methods.end(),
                          [](const WriterMethod &m) { return m.id == kDeflate; });
    return methods;
}

int WritableMethod(int id) {
    const QList<WriterMethod> methods = WriterMethods();
    return std::any_of(methods.cbegin(), methods.cend(),
                       [id](const WriterMethod &m) { return m.id == id; })
               ? id
               : kDeflate;
}

}  // namespace explorer
