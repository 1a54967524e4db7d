// The balloon notice of the notification-area icon: the limits on its texts.
#pragma once
#include <QString>

inline constexpr int kTrayNoticeTitleLength = 63;
inline constexpr int kTrayNoticeTextLength = 255;

enum class TrayNoticeIcon { None, Information, Warning, Error };

// The first `count` characters of `text`; a character outside the Basic Multilingual Plane
// counts once and is never cut in half.
QString first_characters(const QString& text, int count);
