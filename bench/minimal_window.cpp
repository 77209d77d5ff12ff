// SPDX-License-Identifier: MIT
// The start-up and idle baseline: the smallest Qt Widgets window with the program's five
// controls at the program's places, built in code.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setGeometry(252, 132, 322, 164);
    auto* memo = new QPlainTextEdit(QStringLiteral("Memo1"), &window);
    memo->setGeometry(40, 8, 185, 89);
    memo->setTabChangesFocus(true);
    auto* host = new QLineEdit(&window);
    host->setGeometry(40, 104, 121, 21);
    auto* port = new QLineEdit(&window);
    port->setGeometry(168, 104, 121, 21);
    auto* button = new QPushButton(QStringLiteral("Connect"), &window);
    button->setGeometry(232, 8, 65, 41);
    auto* message = new QLineEdit(QStringLiteral("Edit3"), &window);
    message->setGeometry(40, 128, 121, 21);
    window.show();
    return application.exec();
}
