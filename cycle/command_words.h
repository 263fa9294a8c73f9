#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace morvelt {

// The launch file's command line as the run passes it on: program and
// arguments, split where blanks separate and double quotes group, nothing
// else in it having any meaning. Empty for a blank line.
QStringList commandWords(const QByteArray &commandLine);

// One avrdude -U operation: "memory:op:file[:format]", or the short "-U
// file", which writes the file to flash.
struct UpdateOperation
{
    QString memory;
    QChar op;     // 'r' read into the file, 'w' write it, 'v' verify against it
    QString file; // as written, relative to the folder the run starts in
    QString format;

    // Whether the operation takes its data from the file.
    bool readsFile() const { return op == u'w' || op == u'v'; }
};

// The -U operations of a command's words, in order: "-U OP" and "-UOP".
// Words after a lone "--" are not options.
QList<UpdateOperation> updateOperations(const QStringList &words);

} // namespace morvelt
