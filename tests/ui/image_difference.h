#pragma once
// How far two paints of the same view lie apart, pixel by pixel: a picture blended into the view
// rounds its colour channels a few levels apart from the items drawn one by one.

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace kelvoran::testing {

// The largest difference of one colour channel between two images of the same size (256 when
// the sizes differ).
inline int largest_difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

// The share of pixels where some channel differs by more than the threshold (1 when the sizes
// differ or the images are empty).
inline double share_differing(const QImage& a, const QImage& b, int threshold)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            differing += std::abs(qRed(p[col]) - qRed(q[col])) > threshold ||
                         std::abs(qGreen(p[col]) - qGreen(q[col])) > threshold ||
                         std::abs(qBlue(p[col]) - qBlue(q[col])) > threshold;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

} // namespace kelvoran::testing
