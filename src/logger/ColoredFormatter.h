#pragma once
// A formatter that draws a line format in ANSI colours the way the usual coloured console log
// does: the format is cut at its blanks into groups, a group holding exactly one styled field is
// drawn whole in that field's style (asctime green, name blue, levelname bold black; also
// hostname magenta, programname cyan, username yellow), and the message is drawn in its level's
// style (DEBUG green, INFO plain, WARNING yellow, ERROR red, CRITICAL bold red).
#include "logger/Logger.h"

namespace vx::log {

class ColoredFormatter : public Formatter {
public:
    explicit ColoredFormatter(const QString& fmt);
    QString format(const Record& r) const override;

    // The format with the colour sequences of its groups put in (the message's is added per record).
    static QString colorize_format(const QString& fmt);
    // "\033[...m" of a level's message style, empty for INFO and NOTSET.
    static QString level_style(Level level);
};

} // namespace vx::log
