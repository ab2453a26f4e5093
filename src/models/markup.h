#pragma once

#include <QString>

// Catalogues write their synopses as HTML as often as not. What is shown is
// the text alone: tags dropped (a line break where a line or a paragraph
// ends), character references decoded once, and nothing in it followed.
namespace markup {

QString toPlainText(const QString &text);

} // namespace markup
