// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/GeoTiffWriter.h"

#include "platform/ParallelRows.h"

#include <dlfcn.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace kestrava {

namespace {

// libgeotiff is loaded when the first GeoTIFF is written, not at start-up:
// with PROJ and what PROJ needs (curl, TLS, Kerberos, LDAP, SQLite) it is
// about 35 shared libraries, 7 ms of every run that writes none.
struct TGeoTiffLibrary {
    decltype(&::XTIFFInitialize) initialize = nullptr;
    decltype(&::XTIFFClientOpen) clientOpen = nullptr;
    decltype(&::XTIFFClose) close = nullptr;
    decltype(&::GTIFNew) newKeys = nullptr;
    decltype(&::GTIFKeySet) keySet = nullptr;
    decltype(&::GTIFWriteKeys) writeKeys = nullptr;
    decltype(&::GTIFFree) free = nullptr;
    std::string problem; // why it could not be loaded
};

template <class Function>
void Bind(void* library, const char* name, Function& function, std::string& problem) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function && problem.empty())
        problem = std::string(KESTRAVA_GEOTIFF_SONAME) + " has no " + name;
}

// The library, or EGeoTiffError saying why it cannot be used.
const TGeoTiffLibrary& GeoTiff() {
    static const TGeoTiffLibrary library = [] {
        TGeoTiffLibrary l;
        void* handle = ::dlopen(KESTRAVA_GEOTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            l.problem = std::string("cannot load ") + KESTRAVA_GEOTIFF_SONAME + ": " +
                        (error ? error : "unknown error");
            return l;
        }
        Bind(handle, "XTIFFInitialize", l.initialize, l.problem);
        Bind(handle, "XTIFFClientOpen", l.clientOpen, l.problem);
        Bind(handle, "XTIFFClose", l.close, l.problem);
        Bind(handle, "GTIFNew", l.newKeys, l.problem);
        Bind(handle, "GTIFKeySet", l.keySet, l.problem);
        Bind(handle, "GTIFWriteKeys", l.writeKeys, l.problem);
        Bind(handle, "GTIFFree", l.free, l.problem);
        return l; // the library stays loaded for the process
    }();
    if (!library.problem.empty()) throw EGeoTiffError(library.problem);
    return library;
}

// GDAL's private tags: its metadata (XML) and the no-data value (text).
constexpr ttag_t kGdalMetadataTag = 42112;
constexpr ttag_t kGdalNoDataTag = 42113;

TIFFExtendProc previousExtender = nullptr;

void AddGdalTags(TIFF* tif) {
    static const TIFFFieldInfo fields[] = {
        {kGdalMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
        {kGdalNoDataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    TIFFMergeFieldInfo(tif, fields, sizeof fields / sizeof fields[0]);
    if (previousExtender) previousExtender(tif);
}

void RegisterTags() {
    static std::once_flag once;
    std::call_once(once, [] {
        GeoTiff().initialize(); // the GeoTIFF tags
        previousExtender = TIFFSetTagExtender(AddGdalTags);
    });
}

// libtiff writes into memory through these; the caller writes the whole file
// at once, through a temporary name.
struct TMemoryFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

tmsize_t MemoryRead(thandle_t handle, void* data, tmsize_t size) {
    auto& file = *static_cast<TMemoryFile*>(handle);
    const auto available = file.bytes.size() > file.position ? file.bytes.size() - file.position : 0;
    const auto count = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(size));
    std::memcpy(data, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t handle, void* data, tmsize_t size) {
    auto& file = *static_cast<TMemoryFile*>(handle);
    const auto end = file.position + static_cast<std::uint64_t>(size);
    if (end > file.bytes.size()) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(size));
    file.position = end;
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    auto& file = *static_cast<TMemoryFile*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? file.position
                               : whence == SEEK_END ? file.bytes.size()
                                                    : 0;
    file.position = base + offset;
    return file.position;
}

int MemoryClose(thandle_t) {
    return 0;
}

toff_t MemorySize(thandle_t handle) {
    return static_cast<TMemoryFile*>(handle)->bytes.size();
}

int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

struct TTiffCloser {
    void operator()(TIFF* tif) const { GeoTiff().close(tif); }
};

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string GdalMetadataXml(const TGeoTiffMetadata& metadata) {
    std::string xml = "<GDALMetadata>\n";
    for (const auto& [name, value] : metadata)
        xml += "  <Item name=\"" + XmlEscaped(name) + "\">" + XmlEscaped(value) + "</Item>\n";
    return xml + "</GDALMetadata>\n";
}

// Opens a TIFF in memory with the tags every file of ours carries.
std::unique_ptr<TIFF, TTiffCloser> OpenRaster(TMemoryFile& file,
                                              int width,
                                              int height,
                                              int bands,
                                              const TGeoTiffMetadata& metadata,
                                              const TGeoTiffOptions& options) {
    RegisterTags();
    // "w8": BigTIFF when a file could pass 4 GiB (libtiff decides nothing by
    // itself); every product of a pass stays far below.
    const double raw = static_cast<double>(width) * height * bands;
    const TGeoTiffLibrary& geotiff = GeoTiff();
    std::unique_ptr<TIFF, TTiffCloser> tif(geotiff.clientOpen("memory",
                                                              raw > 3.5e9 ? "w8" : "w",
                                                              &file,
                                                              MemoryRead,
                                                              MemoryWrite,
                                                              MemorySeek,
                                                              MemoryClose,
                                                              MemorySize,
                                                              NoMap,
                                                              NoUnmap));
    if (!tif) throw EGeoTiffError("libtiff could not start a file");
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(bands));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(t,
                 TIFFTAG_PHOTOMETRIC,
                 static_cast<std::uint16_t>(bands == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(PREDICTOR_HORIZONTAL));
    TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(options.tileSize));
    TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(options.tileSize));
    TIFFSetField(t, TIFFTAG_SOFTWARE, "Kestrava");
    TIFFSetField(t, kGdalNoDataTag, "0");
    if (!metadata.empty()) TIFFSetField(t, kGdalMetadataTag, GdalMetadataXml(metadata).c_str());
    return tif;
}

// WGS 84 latitude/longitude in degrees, pixels as areas.
void WriteGeographicKeys(TIFF* tif) {
    const TGeoTiffLibrary& geotiff = GeoTiff();
    GTIF* gtif = geotiff.newKeys(tif);
    if (!gtif) throw EGeoTiffError("libgeotiff could not start its keys");
    geotiff.keySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic);
    geotiff.keySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    geotiff.keySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, GCS_WGS_84);
    geotiff.keySet(gtif, GeogCitationGeoKey, TYPE_ASCII, 0, "WGS 84");
    geotiff.keySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree);
    geotiff.writeKeys(gtif);
    geotiff.free(gtif);
}

// One zlib stream a thread, reset for every tile rather than set up anew
// (compress2 allocates and clears about 270 KB of state a call); the bytes
// are the same as compress2's.
class TDeflater {
public:
    ~TDeflater() {
        if (ready_) deflateEnd(&stream_);
    }

    // Deflates `size` bytes into `out` (grown as needed); returns the length.
    std::size_t Deflate(const std::uint8_t* in, std::size_t size, int level,
                        std::unique_ptr<std::uint8_t[]>& out, std::size_t& capacity) {
        if (ready_ && level != level_) {
            deflateEnd(&stream_);
            ready_ = false;
        }
        if (!ready_) {
            stream_ = {};
            if (deflateInit(&stream_, level) != Z_OK) throw EGeoTiffError("DEFLATE failed");
            ready_ = true;
            level_ = level;
        } else if (deflateReset(&stream_) != Z_OK) {
            throw EGeoTiffError("DEFLATE failed");
        }
        const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(size));
        if (capacity < bound) {
            out.reset(new std::uint8_t[bound]);
            capacity = bound;
        }
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = static_cast<uInt>(size);
        stream_.next_out = out.get();
        stream_.avail_out = static_cast<uInt>(capacity);
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) throw EGeoTiffError("DEFLATE failed");
        return stream_.total_out;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    int level_ = 0;
};

// Fills one tile's block with its rows already differenced (the TIFF
// predictor 2 over the tile's whole width, padding included): rows
// [top, top + rows) and columns [left, left + columns) of the raster, each
// block row `tile * bands` bytes. Rows past `rows` are left alone.
using TTileFill =
    std::function<void(int top, int rows, int left, int columns, std::uint8_t* block)>;

// Writes the raster tile row by tile row: `prepare(top, rows)` (if any)
// before each tile row, then each tile filled and deflated (in parallel),
// then handed to libtiff in order as it is.
void WriteTiles(TIFF* tif, int width, int height, int bands,
                const std::function<void(int top, int rows)>& prepare, const TTileFill& fill,
                const TGeoTiffOptions& options) {
    const int tile = options.tileSize;
    const int across = (width + tile - 1) / tile;
    const std::size_t rowBytes = static_cast<std::size_t>(tile) * bands;
    const std::size_t tileBytes = rowBytes * static_cast<std::size_t>(tile);
    struct TPacked {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t size = 0;
    };
    std::vector<TPacked> packed(static_cast<std::size_t>(across));
    for (int top = 0, index = 0; top < height; top += tile) {
        const int rows = std::min(tile, height - top);
        if (prepare) prepare(top, rows);
        ParallelRows(
            across,
            [&](int begin, int end) {
                thread_local std::vector<std::uint8_t> block;
                thread_local TDeflater deflater;
                if (block.size() != tileBytes) block.assign(tileBytes, 0);
                for (int t = begin; t < end; ++t) {
                    const int left = t * tile;
                    fill(top, rows, left, std::min(tile, width - left), block.data());
                    // A short last tile row: the rows past the raster are zeros.
                    if (rows < tile)
                        std::memset(block.data() + rowBytes * static_cast<std::size_t>(rows), 0,
                                    rowBytes * static_cast<std::size_t>(tile - rows));
                    TPacked& result = packed[static_cast<std::size_t>(t)];
                    result.size = deflater.Deflate(block.data(), tileBytes, options.deflateLevel,
                                                   result.bytes, result.capacity);
                }
            },
            1);
        for (int t = 0; t < across; ++t, ++index) {
            const TPacked& tileBytesOut = packed[static_cast<std::size_t>(t)];
            if (TIFFWriteRawTile(tif, static_cast<std::uint32_t>(index), tileBytesOut.bytes.get(),
                                 static_cast<tmsize_t>(tileBytesOut.size)) < 0)
                throw EGeoTiffError("libtiff could not write a tile");
        }
    }
}

// A row of `columns` blue, green, red pixels as red, green, blue, each
// sample less the one a pixel to its left (the first pixel as it is).
void DifferenceBgrRow(const std::uint8_t* __restrict in, int columns, std::uint8_t* __restrict out) {
    const int n = 3 * columns;
    int k = 0; // the next output byte, at a pixel's start
    // From k on, a pixel at a time: red is 2 bytes on, blue 2 bytes back.
    const auto scalar = [&](int end) {
        for (; k < end; k += 3) {
            const bool first = k == 0;
            out[k] = static_cast<std::uint8_t>(in[k + 2] - (first ? 0 : in[k - 1]));
            out[k + 1] = static_cast<std::uint8_t>(in[k + 1] - (first ? 0 : in[k - 2]));
            out[k + 2] = static_cast<std::uint8_t>(in[k] - (first ? 0 : in[k - 3]));
        }
    };
#if defined(__SSE2__)
    // Sixteen output bytes at k: each lane takes the input byte 2 on (red),
    // in place (green) or 2 back (blue), which are the same lanes of three
    // loads at k + 2, k, k - 2; the pixel to the left is the same 3 bytes
    // earlier. 48 bytes a step keep the lanes' colours fixed.
    scalar(std::min(n, 6));
    {
        // [vector of the step][red, green, blue]: its lanes of that colour.
        struct TMasks {
            __m128i lanes[3][3];
        };
        static const TMasks colours = [] {
            TMasks m;
            for (int v = 0; v < 3; ++v)
                for (int c = 0; c < 3; ++c) {
                    alignas(16) std::uint8_t lanes[16];
                    for (int i = 0; i < 16; ++i)
                        lanes[i] = (16 * v + i) % 3 == c ? 0xFF : 0;
                    m.lanes[v][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
                }
            return m;
        }();
        const auto& masks = colours.lanes;
        const auto pick = [&](int at, int v) {
            const auto load = [&](int from) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
            };
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(load(at + 2), masks[v][0]),
                                             _mm_and_si128(load(at), masks[v][1])),
                                _mm_and_si128(load(at - 2), masks[v][2]));
        };
        for (; k + 50 <= n; k += 48)
            for (int v = 0; v < 3; ++v) {
                const int at = k + 16 * v;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                                 _mm_sub_epi8(pick(at, v), pick(at - 3, v)));
            }
    }
#endif
    scalar(n);
}

std::vector<std::uint8_t> Finish(std::unique_ptr<TIFF, TTiffCloser> tif, TMemoryFile& file) {
    if (!TIFFWriteDirectory(tif.get())) throw EGeoTiffError("libtiff could not write the directory");
    tif.reset();
    return std::move(file.bytes);
}

void CheckSize(int width, int height, int bands) {
    if (bands != 1 && bands != 3) throw EGeoTiffError("a GeoTIFF of 1 or 3 bands only");
    // 2^31 pixels a side is libtiff's limit; far below that a map is absurd.
    constexpr long long kLargestPixels = 1LL << 31;
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > kLargestPixels)
        throw EGeoTiffError("a raster of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels cannot be written (at most 2^31 pixels)");
}

} // namespace

std::vector<std::uint8_t> EncodeLatLonGeoTiff(const TLatLonGrid& grid,
                                              int bands,
                                              const TGeoTiffRowSource& rows,
                                              const TGeoTiffMetadata& metadata,
                                              const TGeoTiffOptions& options) {
    CheckSize(grid.width, grid.height, bands);
    if (!(grid.step > 0) || !std::isfinite(grid.west) || !std::isfinite(grid.north))
        throw EGeoTiffError("the grid has no valid position or step");
    TMemoryFile file;
    auto tif = OpenRaster(file, grid.width, grid.height, bands, metadata, options);
    const double scale[3] = {grid.step, grid.step, 0.0};
    const double tie[6] = {0.0, 0.0, 0.0, grid.west, grid.north, 0.0};
    TIFFSetField(tif.get(), TIFFTAG_GEOPIXELSCALE, 3, scale);
    TIFFSetField(tif.get(), TIFFTAG_GEOTIEPOINTS, 6, tie);
    WriteGeographicKeys(tif.get());
    const int tile = options.tileSize;
    const std::size_t stride = static_cast<std::size_t>(grid.width) * bands;
    std::vector<std::uint8_t> band(stride * static_cast<std::size_t>(tile));
    WriteTiles(
        tif.get(), grid.width, grid.height, bands,
        [&](int top, int count) {
            std::fill(band.begin(), band.end(), std::uint8_t{0});
            ParallelRows(
                count,
                [&](int begin, int end) {
                    rows(top + begin, end - begin, band.data() + stride * static_cast<std::size_t>(begin),
                         stride);
                },
                8);
        },
        [&](int, int count, int left, int, std::uint8_t* block) {
            const int columns = tile; // the band is zero past the raster
            const std::size_t rowBytes = static_cast<std::size_t>(tile) * bands;
            for (int y = 0; y < count; ++y) {
                std::uint8_t* out = block + static_cast<std::size_t>(y) * rowBytes;
                const std::size_t from = static_cast<std::size_t>(left) * bands;
                const std::size_t available = std::min(rowBytes, stride - from);
                std::memcpy(out, band.data() + stride * static_cast<std::size_t>(y) + from, available);
                std::memset(out + available, 0, rowBytes - available);
                // Horizontal differencing (the TIFF predictor 2).
                for (int i = columns * bands - 1; i >= bands; --i)
                    out[i] = static_cast<std::uint8_t>(out[i] - out[i - bands]);
            }
        },
        options);
    return Finish(std::move(tif), file);
}

std::vector<std::uint8_t> EncodeTiePointGeoTiff(const TExtBitmap& picture,
                                                std::span<const TTiePoint> points,
                                                const TGeoTiffMetadata& metadata,
                                                const TGeoTiffOptions& options) {
    const int bands = picture.PixelFormat() == TPixelFormat::pf24bit  ? 3
                      : picture.PixelFormat() == TPixelFormat::pf8bit ? 1
                                                                      : 0;
    if (bands == 0) throw EGeoTiffError("only 8- and 24-bit pictures make a GeoTIFF");
    CheckSize(picture.Width(), picture.Height(), bands);
    if (points.size() < 3) throw EGeoTiffError("fewer than three ground control points");
    TMemoryFile file;
    auto tif = OpenRaster(file, picture.Width(), picture.Height(), bands, metadata, options);
    std::vector<double> ties;
    ties.reserve(points.size() * 6);
    for (const TTiePoint& p : points)
        ties.insert(ties.end(), {p.pixel, p.line, 0.0, p.longitude, p.latitude, 0.0});
    TIFFSetField(tif.get(), TIFFTAG_GEOTIEPOINTS, static_cast<int>(ties.size()), ties.data());
    WriteGeographicKeys(tif.get());
    // Each tile straight from the picture: blue, green, red swapped into
    // red, green, blue and differenced in one pass.
    const std::size_t rowBytes = static_cast<std::size_t>(options.tileSize) * bands;
    WriteTiles(
        tif.get(), picture.Width(), picture.Height(), bands, {},
        [&](int top, int count, int left, int columns, std::uint8_t* block) {
            for (int y = 0; y < count; ++y) {
                const std::uint8_t* __restrict in =
                    picture.ScanLine(top + y) + static_cast<std::size_t>(left) * bands;
                std::uint8_t* __restrict out = block + static_cast<std::size_t>(y) * rowBytes;
                if (bands == 1) {
                    out[0] = in[0];
                    for (int x = 1; x < columns; ++x)
                        out[x] = static_cast<std::uint8_t>(in[x] - in[x - 1]);
                } else {
                    DifferenceBgrRow(in, columns, out);
                }
                // Past the picture the row is zeros: differenced, the first
                // padding pixel is zero less the last real one.
                if (columns < options.tileSize) {
                    std::uint8_t* pad = out + static_cast<std::size_t>(columns) * bands;
                    std::memset(pad, 0, rowBytes - static_cast<std::size_t>(columns) * bands);
                    const std::uint8_t* last = in + static_cast<std::size_t>(columns - 1) * bands;
                    for (int c = 0; c < bands; ++c)
                        pad[c] = static_cast<std::uint8_t>(-last[bands - 1 - c]);
                }
            }
        },
        options);
    return Finish(std::move(tif), file);
}

} // namespace kestrava
