// The baseline of the start-up and idle figures: a bare Qt window of the main
// window's size that shows one Chinese label in the interface font, so that
// loading the CJK font is in both.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont font;
    // The families the program looks for, in its order: the same face is chosen.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    QApplication::setFont(font);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(750, 516);
    QLabel label(QStringLiteral("未登录"), &window);
    label.move(12, 12);
    window.show();
    return QApplication::exec();
}
