#pragma once

#include <QString>

// The textual form of a text payload: in double quotes, with quotes, backslashes and control
// characters escaped, as error descriptions carry it.
QString quotedText(const QString& text);
