// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The orbit of the satellite of one pass (TOrbit): which element set to use
// for the pass (TKeplerData chooses between the Kepler folder's list and the
// per-satellite history files), and where on the ground each scan line looked.
//
// Scan-line convention (LocateScanLine, 51 samples k = 0..50, j = k - 25):
// - scan angle of sample k: A = (S j + 0.5) * ScanHalfAngle / H degrees, with
//   (S, H) the Sampling the caller gives for its imager ((40, 1023.5) unless
//   told; the Meteor imager's numbers are the geo layer's); so sample 25
//   looks half a pixel off nadir;
// - a positive angle looks towards the orbit normal N = P x V (after yaw
//   steering and yaw offset), i.e. to the LEFT of the direction of flight:
//   samples 26..50 lie left of the ground track, 0..24 right of it;
// - for a northbound satellite, left is west: sample 0 lies east of sample 50;
// - with no yaw, samples k and 50 - k lie symmetrically about the track (to
//   within the earth's flattening and the half-pixel offset).
// LocateScanPoint and LookAt give one look of any angle with exactly the
// geometry of the 51 samples: LocateScanLine computes each sample with the
// same code as LookAt(frame, SampleScanAngle(k)), bit for bit.

#include "orbit/KeplerFinder.h"
#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrava {

inline constexpr int kSamplesPerScanLine = 51;

// One ground sample: degrees, longitude in (-180, 180], single precision.
struct TGroundSample {
    float longitude = 0;
    float latitude = 0;
};
using TScanLineSamples = std::array<TGroundSample, kSamplesPerScanLine>;

// A ground point in double precision: degrees, longitude in (-180, 180].
// NaN in both when the look misses the earth.
struct TGroundPoint {
    double latitude = 0;
    double longitude = 0;
};

// The satellite's state at one instant and the axes of its scan.
struct TScanFrame {
    double julianDate = 0;
    TVector position;   // km, inertial frame of the propagator
    TVector velocity;   // km/s
    TVector vertical;   // unit vector along the position (local vertical)
    TVector normal;     // unit scan axis: orbit normal after yaw steering and yaw offset
    TGeodetic subPoint; // sub-satellite point; subPoint.height is the altitude, km
};

class TKeplerData {
public:
    explicit TKeplerData(TKeplerContext context = {});

    // Stores path and builds a new list from it (the old one is freed).
    void SetListPath(const std::string& path);
    // The set for time (a day count): the list's set of noradId and, unless
    // skipFiles, the history set of name; the one nearer in time wins, the
    // history set on ties. When neither is found and not quiet, the finder's
    // message is shown.
    TElementChoice FindElements(const std::string& name,
                                const std::string& noradId,
                                double time,
                                bool quiet,
                                bool skipFiles);

    std::unique_ptr<TSatelliteList> List; // absent until SetListPath
    std::string ListPath;
    std::string KeplerFolder; // the Folder given to FindKeplerFiles
    TKeplerContext Context;
};

// How the 51 located samples of a scan line spread across the scan: S pixels
// of the imager apart, the scan's half width H pixels.
struct TScanSampling {
    double sampleSpacing = 40.0;
    double halfWidth = 1023.5;
    friend bool operator==(const TScanSampling&, const TScanSampling&) = default;
};

class TOrbit {
public:
    // Valid false, ScanHalfAngle 55.37, YawOffset 0, no satellite.
    explicit TOrbit(TKeplerContext context = {});

    void SetKeplerPath(const std::string& path) { KeplerData->SetListPath(path); }
    void SetKeplerFolder(const std::string& folder) { KeplerData->KeplerFolder = folder; }
    // Sets SatName, NoradId, ScanHalfAngle, YawOffset and YawSteering from the
    // name ("METOP B" -> "METOP-B", "38771", yaw steering on). Values the
    // tables do not name keep their current setting.
    void SetSatellite(const std::string& name);
    // Chooses and reads the element set nearest to time (day count, UTC);
    // Valid, ElementAge, ElementSource and UpdateSource tell the result.
    // Throws TMathError for a malformed chosen set.
    void SelectElements(double time);

    // The 51 ground samples of the scan line at time (day count, UTC), the
    // satellite's position (km) and velocity (km/s), its sub-point and
    // altitude (km). Does nothing at all when not Valid, nor when the
    // propagation fails (PropagationError tells why).
    // With edges, also the looks of EdgeScanAngles (as many as edges holds,
    // at most all of them), NaN where a look misses the earth. With precise,
    // also the 51 samples and then the edges' looks in double precision (as
    // many as it holds), of which samples and edges hold the nearest floats.
    void LocateScanLine(double& altitude,
                        TScanLineSamples& samples,
                        double time,
                        TVector& position,
                        TVector& velocity,
                        TGeodetic& subPoint,
                        std::span<TGroundSample> edges = {},
                        std::span<TGroundPoint> precise = {});
    // Scan angle of sample k (0..50; beyond for the edge samples), degrees,
    // positive towards the orbit normal.
    double SampleScanAngle(int sample) const;
    // The satellite's state and scan axes at time (day count, UTC); empty when
    // not Valid or when the propagation fails (a decayed orbit included):
    // PropagationError then tells why.
    std::optional<TScanFrame> ScanFrameAt(double time);
    // Where a look of scanAngleDegrees (positive towards frame.normal, the
    // side of sample 50) meets the WGS-72 ellipsoid.
    static TGroundPoint LookAt(const TScanFrame& frame, double scanAngleDegrees);
    // ScanFrameAt then LookAt; empty when not Valid.
    std::optional<TGroundPoint> LocateScanPoint(double time, double scanAngleDegrees);

    std::string NoradId;       // five digits, empty until SetSatellite knows the name
    std::string ElementSource; // file the chosen set came from
    std::string UpdateSource;  // history update file, when it was searched
    std::unique_ptr<TKeplerData> KeplerData;
    double ElementAge = 0;  // epoch of the chosen set minus RequestTime, days
    // Said of the choice: a set used though beyond the age limit, or why none
    // was (a set too far from the pass); empty when nothing needs saying.
    std::string ElementNote;
    double RequestTime = 0; // day count last given to SelectElements
    double YawOffset = 0;   // degrees
    std::unique_ptr<TSatellite> Satellite;
    std::string SatName;
    float ScanHalfAngle = 55.37f; // degrees
    TScanSampling Sampling;       // of the imager whose lines are located
    // Further scan angles LocateScanLine looks at besides the 51 (degrees,
    // positive towards the orbit normal): those beyond the ends of the line.
    std::vector<double> EdgeScanAngles;
    bool Quiet = false;           // true: the finder shows no message boxes
    bool Valid = false;
    bool YawSteering = false; // MetOp
    // Why the last ScanFrameAt (LocateScanLine, LocateScanPoint) had no state;
    // None when it had one or the orbit is not Valid.
    TPropagationError PropagationError = TPropagationError::None;

private:
    // Cosines and sines of the 51 scan angles, for the geometry they were made for.
    std::array<double, kSamplesPerScanLine> lookCos_{};
    std::array<double, kSamplesPerScanLine> lookSin_{};
    std::vector<double> edgeAngles_, edgeCos_, edgeSin_;
    float lookTableHalfAngle_ = -1;
    TScanSampling lookTableSampling_{0.0, 0.0};
};

} // namespace kestrava
