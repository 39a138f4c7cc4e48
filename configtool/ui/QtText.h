// Text between the logic classes (UTF-16 std strings) and Qt.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool::ui {

inline QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::u16string us(const QString& s) { return s.toStdU16String(); }

template <typename List>
QStringList qsList(const List& list) {
    QStringList out;
    for (const auto& s : list) out << qs(s);
    return out;
}

}  // namespace vornik::configtool::ui
