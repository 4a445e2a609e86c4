// Independent references for the filter tests: the Audio EQ Cookbook designs and their responses in
// double precision, and measurement of a filter's response from its impulse response.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "Common/audioeffect.h"

namespace vtref
{

constexpr double kPi = 3.14159265358979323846;

// Normalised coefficients: H(z) = (b0 + b1/z + b2/z^2) / (1 + a1/z + a2/z^2).
struct Biquad
{
    double b0, b1, b2, a1, a2;
};

enum Type
{
    LowPass,
    HighPass,
    BandPass,
    Notch,
    AllPass,
    Peaking,
    LowShelf,
    HighShelf,
};

// The rates the filters' sound is held at, each with how near it stays to the double design (in
// dB, where the design lies above -60 dB). Single-precision coefficients resolve the poles of the
// low sections ever more coarsely as the rate rises: the presets stay within 0.5 dB at 192 kHz and
// within 2 dB at 352.8 kHz (DXD) and at the highest rate the hosts may set, 384 kHz.
struct SoundRate
{
    uint32_t dwRate;
    double dTolerance;
};
inline constexpr SoundRate kSoundRates[] = {
    {44100, 0.05}, {48000, 0.05}, {192000, 0.5}, {352800, 2.0}, {kVTMaxSampleRate, 2.0}};

// The Cookbook's sections, with alpha from Q.
inline Biquad Cookbook(Type type, double f, double q, double gainDB, double rate)
{
    const double A = std::pow(10.0, gainDB / 40.0);
    const double w = 2.0 * kPi * f / rate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double al = s / (2.0 * q);
    const double sq = 2.0 * std::sqrt(A) * al;
    double b[3] = {}, a[3] = {1, 0, 0};
    switch (type)
    {
    case LowPass:
        b[0] = b[2] = (1 - c) / 2, b[1] = 1 - c;
        a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al;
        break;
    case HighPass:
        b[0] = b[2] = (1 + c) / 2, b[1] = -(1 + c);
        a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al;
        break;
    case BandPass:
        b[0] = al, b[1] = 0, b[2] = -al;
        a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al;
        break;
    case Notch:
        b[0] = b[2] = 1, b[1] = -2 * c;
        a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al;
        break;
    case AllPass:
        b[0] = 1 - al, b[1] = -2 * c, b[2] = 1 + al;
        a[0] = 1 + al, a[1] = -2 * c, a[2] = 1 - al;
        break;
    case Peaking:
        b[0] = 1 + al * A, b[1] = -2 * c, b[2] = 1 - al * A;
        a[0] = 1 + al / A, a[1] = -2 * c, a[2] = 1 - al / A;
        break;
    case LowShelf:
        b[0] = A * ((A + 1) - (A - 1) * c + sq), b[1] = 2 * A * ((A - 1) - (A + 1) * c);
        b[2] = A * ((A + 1) - (A - 1) * c - sq);
        a[0] = (A + 1) + (A - 1) * c + sq, a[1] = -2 * ((A - 1) + (A + 1) * c), a[2] = (A + 1) + (A - 1) * c - sq;
        break;
    case HighShelf:
        b[0] = A * ((A + 1) + (A - 1) * c + sq), b[1] = -2 * A * ((A - 1) + (A + 1) * c);
        b[2] = A * ((A + 1) + (A - 1) * c - sq);
        a[0] = (A + 1) - (A - 1) * c + sq, a[1] = 2 * ((A - 1) - (A + 1) * c), a[2] = (A + 1) - (A - 1) * c - sq;
        break;
    }
    return {b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
}

// The Cookbook's peaking section with alpha from a bandwidth in octaves.
inline Biquad PeakingBandwidth(double f, double octaves, double gainDB, double rate)
{
    const double A = std::pow(10.0, gainDB / 40.0);
    const double w = 2.0 * kPi * f / rate;
    const double s = std::sin(w);
    const double al = s * std::sinh(std::log(2.0) / 2.0 * octaves * w / s);
    const double a0 = 1 + al / A;
    return {(1 + al * A) / a0, -2 * std::cos(w) / a0, (1 - al * A) / a0, -2 * std::cos(w) / a0, (1 - al / A) / a0};
}

inline std::complex<double> Response(const Biquad& q, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    const std::complex<double> z2 = z1 * z1;
    return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

inline double Magnitude(const Biquad& q, double f, double rate) { return std::abs(Response(q, f, rate)); }

inline double DB(double magnitude) { return 20.0 * std::log10(magnitude); }

// The parameter curves, in double precision.
inline double Frequency(double v, double span) { return std::pow(10.0, 1.0 + v * std::log10(span)); }
inline double QOf(double v) { return std::pow(2.0, 10.0 * v - 5.0); }
inline double GainDBOf(double v) { return 80.0 * v - 40.0; }

// Feeds a unit impulse on both channels in blocks and returns the transform of each channel's impulse
// response at the probe frequencies.
struct Measured
{
    std::vector<std::complex<double>> ch[2];
};

inline Measured MeasureImpulse(IAudioEffect& fx, const std::vector<double>& probes, double rate, uint32_t length,
                               uint32_t block = 512)
{
    Measured m;
    for (auto& v : m.ch)
        v.assign(probes.size(), 0.0);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c)
        in[c].assign(block, 0.0f), out[c].assign(block, 0.0f);
    std::vector<std::complex<double>> rot(probes.size()), ph(probes.size(), 1.0);
    for (size_t k = 0; k < probes.size(); ++k)
        rot[k] = std::polar(1.0, -2.0 * kPi * probes[k] / rate);
    for (uint32_t done = 0; done < length; done += block)
    {
        const uint32_t n = std::min(block, length - done);
        for (int c = 0; c < 2; ++c)
        {
            std::fill(in[c].begin(), in[c].end(), 0.0f);
            if (done == 0)
                in[c][0] = 1.0f;
        }
        float* pin[2] = {in[0].data(), in[1].data()};
        float* pout[2] = {out[0].data(), out[1].data()};
        fx.ProcessBlock(pin, pout, n, false);
        for (uint32_t i = 0; i < n; ++i)
        {
            for (size_t k = 0; k < probes.size(); ++k)
            {
                for (int c = 0; c < 2; ++c)
                    m.ch[c][k] += static_cast<double>(out[c][i]) * ph[k];
                ph[k] *= rot[k];
            }
        }
    }
    return m;
}

// Amplitude of a steady sine of frequency f through the filter, measured over the last `measure`
// samples of `total`.
inline double MeasureSine(IAudioEffect& fx, double f, double rate, uint32_t total, uint32_t measure,
                          double amplitude = 0.5, uint32_t block = 512)
{
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c)
        in[c].assign(block, 0.0f), out[c].assign(block, 0.0f);
    std::complex<double> acc = 0.0;
    const double w = 2.0 * kPi * f / rate;
    for (uint32_t done = 0; done < total; done += block)
    {
        const uint32_t n = std::min(block, total - done);
        for (uint32_t i = 0; i < n; ++i)
            in[0][i] = in[1][i] = static_cast<float>(amplitude * std::sin(w * (done + i)));
        float* pin[2] = {in[0].data(), in[1].data()};
        float* pout[2] = {out[0].data(), out[1].data()};
        fx.ProcessBlock(pin, pout, n, false);
        for (uint32_t i = 0; i < n; ++i)
            if (done + i >= total - measure)
                acc += static_cast<double>(out[0][i]) * std::polar(1.0, -w * (done + i));
    }
    return 2.0 * std::abs(acc) / measure / amplitude;
}

}
