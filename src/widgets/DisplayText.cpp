#include "widgets/DisplayText.h"

namespace halvorn {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

void AppendShown(QString& shown, std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    shown.reserve(shown.size() + text.size());
    // Every control lies in the Basic Multilingual Plane: UTF-16 units will do.
    for (const QChar c : text) {
        if (IsDirectionControl(c.unicode()))
            shown += QStringLiteral("<U+%1>").arg(uint{c.unicode()}, 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
}

}  // namespace

bool IsDirectionControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

QString WithControlsShown(std::string_view utf8) {
    QString shown;
    AppendShown(shown, utf8);
    return shown;
}

QString DisplayText(std::string_view utf8) {
    QString shown{QChar(kFirstStrongIsolate)};
    AppendShown(shown, utf8);
    shown += QChar(kPopDirectionalIsolate);
    return shown;
}

}  // namespace halvorn
