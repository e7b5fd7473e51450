/*
 * Streams a plot to a file as SVG text, each element in the order of the calls, so later elements
 * paint over earlier ones. The constructor opens the root element, draws the axes and fixes the
 * data ranges; px() and py() turn data values into pixels from those ranges, and the destructor
 * closes the root element. Both line() and level() end in legend(), whose running count gives each
 * entry a row of its own.
 */
#include "SvgPlot.h"

namespace bench
{

namespace
{

constexpr double left = 80;
constexpr double width = 560;
constexpr double height = 320;
constexpr double base = 360;

} // namespace

// The tenth added to top keeps the highest point below the upper end of the y axis.
SvgPlot::SvgPlot(const std::string& path, const std::string& title, const std::string& xLabel,
                 double xLow, double xHigh, double top)
    : Svg(path), XLow(xLow), XHigh(xHigh), Top(top * 1.1)
{
    Svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"420\" "
           "font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"960\" height=\"420\" fill=\"white\"/>\n"
        << "<text x=\"" << left << "\" y=\"24\" font-size=\"15\">" << title << "</text>\n"
        << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left + width << "\" y2=\""
        << base << "\" stroke=\"black\"/>\n"
        << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left << "\" y2=\""
        << base - height << "\" stroke=\"black\"/>\n";
    for (int i = 0; i <= 4; ++i)
    {
        // For top = 1000 the five labels read 0, 275, 550, 825 and 1100; the cast cuts off
        // fractions.
        const double v = Top * i / 4;
        Svg << "<text x=\"" << left - 6 << "\" y=\"" << py(v) + 4 << "\" text-anchor=\"end\">"
            << static_cast<long>(v) << "</text>\n";
    }
    Svg << "<text x=\"" << left + width / 2 << "\" y=\"" << base + 40
        << "\" text-anchor=\"middle\">" << xLabel << "</text>\n";
}

SvgPlot::~SvgPlot()
{
    Svg << "</svg>\n";
}

// Maps xLow to 80 and xHigh to 640, so the two must differ.
double SvgPlot::px(double x) const
{
    return left + (x - XLow) / (XHigh - XLow) * width;
}

// SVG's y grows downwards, hence the subtraction: 0 lands on 360 and Top on 40.
double SvgPlot::py(double y) const
{
    return base - y / Top * height;
}

void SvgPlot::xTick(double x, const std::string& label)
{
    Svg << "<text x=\"" << px(x) << "\" y=\"" << base + 18 << "\" text-anchor=\"middle\">" << label
        << "</text>\n";
}

void SvgPlot::line(const std::vector<std::pair<double, double>>& points, const std::string& style,
                   const std::string& name, const std::string& textColour)
{
    Svg << "<polyline fill=\"none\" " << style << " points=\"";
    for (const auto& [x, y] : points)
        Svg << px(x) << "," << py(y) << " ";
    Svg << "\"/>\n";
    legend(style, name, textColour);
}

void SvgPlot::level(double y, const std::string& style, const std::string& name)
{
    Svg << "<line x1=\"" << left << "\" y1=\"" << py(y) << "\" x2=\"" << left + width << "\" y2=\""
        << py(y) << "\" " << style << "/>\n";
    legend(style, name, std::string());
}

void SvgPlot::legend(const std::string& style, const std::string& name,
                     const std::string& textColour)
{
    // Rows are 18 pixels apart: the first text sits at 60, the second at 78.
    const double at = 60 + Entries++ * 18;
    Svg << "<line x1=\"" << left + width + 12 << "\" y1=\"" << at - 4 << "\" x2=\""
        << left + width + 36 << "\" y2=\"" << at - 4 << "\" " << style << "/>\n<text x=\""
        << left + width + 42 << "\" y=\"" << at << "\"";
    if (!textColour.empty())
        Svg << " fill=\"" << textColour << "\"";
    Svg << ">" << name << "</text>\n";
}

} // namespace bench
