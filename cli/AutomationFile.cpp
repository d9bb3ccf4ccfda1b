/*
 * Reads comma-separated automation text into a list of times and value rows, then plays it back
 * onto a processor's parameters. parse takes the first non-blank line as the header, which must
 * start with time; every later header cell maps to exactly one column. Each data row is checked
 * for its cell count, time order and ranges. valueAt interpolates between the rows on either side
 * of a time, and applyAt writes that value for each present column into the processor's parameter
 * model. A failed parse returns nothing and sets error to a message that names the line.
 */
#include "AutomationFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorlan
{
namespace
{
// Parallel tables: position i names column i in the file and gives its parameter, so both must
// follow the order of Column.
constexpr const char* columnNames[] = { "yaw", "pitch", "roll", "width", "gain" };
constexpr int parameterForColumn[] = { yawIndex, pitchIndex, rollIndex, widthIndex, gainIndex };

// Accepts only text that strtod consumes entirely once trimmed and that is finite: "1.5 " passes,
// but "1.5s", an empty cell, "nan" and "inf" fail.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

juce::StringArray cellsOf(const juce::String& line)
{
    juce::StringArray cells;
    // Splits on commas; the quote character keeps a comma inside quotes in a single cell.
    cells.addTokens(line, ",", "\"");
    cells.trim();
    return cells;
}

// Width is written as a fraction in the file and shown in percent.
constexpr double percentPerFraction = 100.0;

bool isAngle(int column)
{
    return isAngleParameter(parameterForColumn[column]);
}

/** A column's value in the unit the window shows it in. */
double displayValue(int column, double value)
{
    return parameterForColumn[column] == widthIndex ? value * percentPerFraction : value;
}

// Returns an empty string when the value is in range. Angles are never range-checked, because
// valueAt wraps them. Other values are checked in display units: a width of 1.5 is checked as 150,
// and the message divides the limits by 100 so they read as fractions, without a unit.
juce::String rangeProblem(int column, double value)
{
    if (isAngle(column))
        return {};
    const auto& parameter = parameterTable[parameterForColumn[column]];
    const double shown = displayValue(column, value);
    if (shown >= parameter.displayMin && shown <= parameter.displayMax)
        return {};
    const double scale = shown == value ? 1.0 : 1.0 / percentPerFraction;
    return juce::String(columnNames[column]) + " must lie between " + juce::String(parameter.displayMin * scale) + " and "
         + juce::String(parameter.displayMax * scale) + (shown == value ? " " + juce::String(parameter.unit) : juce::String());
}
} // namespace

std::optional<AutomationFile> AutomationFile::parse(const juce::String& text, juce::String& error)
{
    const auto lines = juce::StringArray::fromLines(text);
    // Shared with fail, so each error names the line reached at the moment of failure.
    int index = 0;  // of the line being read; messages count lines from 1
    const auto fail = [&](const juce::String& why) {
        error = "line " + juce::String(index + 1) + ": " + why;
        return std::nullopt;
    };

    while (index < lines.size() && lines[index].trim().isEmpty())
        ++index;
    if (index == lines.size())
        return fail("no header; the first line names the columns, starting with time");
    const auto header = cellsOf(lines[index]);
    if (!header[0].equalsIgnoreCase("time"))
        return fail("the first column must be 'time' (seconds), not '" + header[0] + "'");

    AutomationFile file;
    std::vector<int> columnOfCell;
    for (int cell = 1; cell < header.size(); ++cell)
    {
        const auto name = header[cell].toLowerCase();
        const auto* found = std::find_if(std::begin(columnNames), std::end(columnNames),
                                         [&name](const char* column) { return name == column; });
        if (found == std::end(columnNames))
            return fail("unknown column '" + header[cell] + "'; use yaw, pitch, roll, width or gain");
        const int column = static_cast<int>(found - std::begin(columnNames));
        // present doubles as the duplicate check while the header is read.
        if (file.present[static_cast<std::size_t>(column)])
            return fail("column '" + name + "' appears twice");
        file.present[static_cast<std::size_t>(column)] = true;
        columnOfCell.push_back(column);
    }
    if (columnOfCell.empty())
        return fail("no column to automate; add yaw, pitch, roll, width or gain");

    for (++index; index < lines.size(); ++index)
    {
        if (lines[index].trim().isEmpty())
            continue;
        const auto cells = cellsOf(lines[index]);
        // Each data row must have exactly as many cells as the header, time included.
        if (cells.size() != header.size())
            return fail("expected " + juce::String(header.size()) + " values, found " + juce::String(cells.size()));
        const auto time = parseNumber(cells[0]);
        if (!time || *time < 0.0)
            return fail("'" + cells[0] + "' is not a time in seconds");
        // Equal times are allowed; valueAt resolves them to the last such row.
        if (!file.times.empty() && *time < file.times.back())
            return fail("times must not go backwards (" + cells[0] + " s after " + juce::String(file.times.back()) + " s)");
        // Columns absent from the header stay 0 and are never applied.
        std::array<double, numColumns> row {};
        for (std::size_t cell = 0; cell < columnOfCell.size(); ++cell)
        {
            const int column = columnOfCell[cell];
            const auto& cellText = cells[static_cast<int>(cell) + 1];
            const auto value = parseNumber(cellText);
            if (!value)
                return fail("'" + cellText + "' is not a number (" + columnNames[column] + ")");
            if (const auto problem = rangeProblem(column, *value); problem.isNotEmpty())
                return fail(problem);
            row[static_cast<std::size_t>(column)] = *value;
        }
        file.times.push_back(*time);
        file.rows.push_back(row);
    }
    if (file.times.empty())
        return fail("no rows after the header");
    return file;
}

// Before the first time the first row holds and after the last time the last row holds. In
// between, the two rows around the time are interpolated linearly. For angles the step goes the
// short way round: from 170 at 0 s to -170 at 2 s, remainder(-340, 360) is 20, so at 1 s the
// result is 180.
double AutomationFile::valueAt(Column column, double seconds) const
{
    const auto c = static_cast<std::size_t>(column);
    // The first row later than `seconds`: rows at the same time step straight to the last one.
    const auto next = std::upper_bound(times.begin(), times.end(), seconds);
    if (next == times.begin())
        return rows.front()[c];
    if (next == times.end())
        return rows.back()[c];
    const auto i = static_cast<std::size_t>(next - times.begin());
    const double from = rows[i - 1][c], to = rows[i][c];
    // Because next is the first time strictly greater than seconds, times[i] > times[i - 1] here,
    // so the divisor is never zero.
    const double fraction = (seconds - times[i - 1]) / (times[i] - times[i - 1]);
    const double step = isAngle(column) ? std::remainder(to - from, degreesPerTurn) : to - from;
    return from + fraction * step;
}

void AutomationFile::applyAt(LumethAudioProcessor& processor, double seconds) const
{
    // Width goes back to percent first, because toNormalisedValue takes the value in the unit the
    // window shows.
    for (int column = 0; column < numColumns; ++column)
        if (present[static_cast<std::size_t>(column)])
            processor.parameterModel().set(parameterForColumn[column],
                                   static_cast<float>(toNormalisedValue(parameterForColumn[column],
                                                                        displayValue(column, valueAt(static_cast<Column>(column), seconds)))));
}
} // namespace vorlan
