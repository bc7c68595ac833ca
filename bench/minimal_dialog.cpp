// The yardstick for zel's start: the smallest Qt Widgets dialog with a few fields, as a
// hand-written tool would open it. Built and run by bench/window_start_benchmark.sh only.
// For comparison only: with `--like-zel WIDTHxHEIGHT` it also frames its fields in a group box
// and opens at that size, as zel's window is framed and sized.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    auto* form = new QFormLayout(&dialog);
    auto* link = new QComboBox(&dialog);
    link->addItems({QStringLiteral("Serial"), QStringLiteral("UDP"), QStringLiteral("TCP"),
                    QStringLiteral("ModbusTCP")});
    form->addRow(QStringLiteral("Link"), link);
    form->addRow(QStringLiteral("Address"), new QLineEdit(QStringLiteral("127.0.0.1"), &dialog));
    form->addRow(QStringLiteral("Socket"), new QLineEdit(QStringLiteral("502"), &dialog));
    form->addRow(QStringLiteral("Station number"), new QLineEdit(QStringLiteral("1"), &dialog));
    form->addRow(QStringLiteral("Model"), new QLabel(QStringLiteral("-"), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (argc == 3 && std::strcmp(argv[1], "--like-zel") == 0) {
        int width = 0;
        int height = 0;
        if (std::sscanf(argv[2], "%dx%d", &width, &height) == 2) {
            form->addRow(new QGroupBox(QStringLiteral("Identification"), &dialog));
            dialog.resize(width, height);
        }
    }
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
