#ifndef BENCH_SVGPLOT_INCLUDED
#define BENCH_SVGPLOT_INCLUDED

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

/// A line plot written as an SVG file: frame, y ticks from 0 to a little above top, x ticks,
/// lines and levels with a legend on the right. The file is complete once destroyed.
class SvgPlot
{
public:
    /// x values run from xLow to xHigh in the caller's units (a logarithm, say).
    SvgPlot(const std::string& path, const std::string& title, const std::string& xLabel,
            double xLow, double xHigh, double top);
    SvgPlot(const SvgPlot&) = delete;
    SvgPlot& operator=(const SvgPlot&) = delete;
    ~SvgPlot();

    void xTick(double x, const std::string& label);
    /// style: the stroke's SVG attributes; textColour: the legend's, or empty for black.
    void line(const std::vector<std::pair<double, double>>& points, const std::string& style,
              const std::string& name, const std::string& textColour = std::string());
    /// A horizontal line across the plot at y.
    void level(double y, const std::string& style, const std::string& name);

private:
    double px(double x) const;
    double py(double y) const;
    void legend(const std::string& style, const std::string& name, const std::string& textColour);

    std::ofstream Svg;
    double XLow;
    double XHigh;
    double Top;
    int Entries = 0;
};

} // namespace bench

#endif
