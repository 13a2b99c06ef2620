// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's background read from its SVG and painted at the panel's size: the
// framework's drawable (a component a shape) against the flat picture the panel
// keeps. Prints times; never fails on a figure.
#include "BenchmarkMain.h"
#include "presentation/FlatPicture.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
const auto* svg = BinaryData::background_svg;
const auto svgSize = (size_t) BinaryData::background_svgSize;

void readDrawable (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::Drawable::createFromImageData (svg, svgSize));
}

void readFlatPicture (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (FlatPicture::fromSvg (svg, svgSize));
}

void paintDrawable (benchmark::State& state)
{
    const auto drawable = juce::Drawable::createFromImageData (svg, svgSize);
    juce::Image image (juce::Image::RGB, 400, 200, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        drawable->draw (g, 1.0f);
    }
}

void paintFlatPicture (benchmark::State& state)
{
    const auto picture = FlatPicture::fromSvg (svg, svgSize);
    juce::Image image (juce::Image::RGB, 400, 200, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        picture.draw (g, {});
    }
}

BENCHMARK (readDrawable)->Unit (benchmark::kMicrosecond);
BENCHMARK (readFlatPicture)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintDrawable)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintFlatPicture)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return runBenchmarks (argc, argv);
}
