// Texts of the core are byte strings; file names and playlist texts are shown as UTF-8 where
// they are valid UTF-8, as Latin-1 otherwise.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString fromBytes(std::string_view bytes);
// A text typed by the user (or a path chosen in a dialog) as the bytes of a file name.
std::string toBytes(const QString& text);
