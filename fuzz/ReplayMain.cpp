// SPDX-License-Identifier: MIT
#include "ReceiveFuzzTarget.h"
#include "TestNetwork.h"

#include <QDir>
#include <QFile>

#include <cstdio>

TEST_NETWORK_ONLY

// Runs the fuzz target on every file of the given folders, as a test that needs no fuzzer.
int main(int argc, char** argv)
{
    setUpReceiver();
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir folder(QString::fromLocal8Bit(argv[i]));
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
                return 1;
            }
            receiveOne(file.readAll());
            ++inputs;
        }
    }
    tearDownReceiver();
    std::printf("%d inputs received and held exactly\n", inputs);
    return 0;
}
