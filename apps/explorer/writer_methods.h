#pragma once
// The compression methods the core's writer offers, for the New Archive
// dialog and for putting a changed entry back with the method it had.
#include <QList>
#include <QString>

namespace explorer {

struct WriterMethod {
    int id;        // the format's method number (AddOptions::methodId)
    QString name;  // for people
};

// Every method the writer has, the default (deflate) first.
QList<WriterMethod> WriterMethods();

// The method an entry of method id is written back with: its own where the
// writer has it, else the default.
int WritableMethod(int id);

}  // namespace explorer
