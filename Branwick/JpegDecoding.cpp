#include "JpegDecoding.h"

#include "JpegDcImage.h"
#include "JpegErrors.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

// After <cstdio>: it uses FILE without declaring it.
#include <jerror.h>
#include <jpeglib.h>

namespace Branwick::JpegDecoding {

namespace {

// A progressive JPEG may hold any number of scans, each a pass over the whole coefficient buffer:
// thousands of tiny scans cost minutes. Real encoders write a dozen or so.
constexpr int maxScans = 1000;

// Warnings are mended data and are ignored, except the end of the data arriving early: libjpeg
// would fill the rest of the picture with grey, and a thumbnail of half a photo is worse than none.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        JpegErrors::leave(info);
}

void onProgress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > maxScans)
        JpegErrors::leave(info);
}

// Reads the file in large blocks: libjpeg's Huffman decoder takes its fast path only while at least
// 512 bytes are buffered, so with the 4 KiB blocks of its stdio reader an eighth of a photo went
// through the slow one.
struct FileSource {
    static constexpr std::size_t blockSize = 256 * 1024;

    jpeg_source_mgr manager {};
    std::FILE* file = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(blockSize);
    bool startOfFile = true;

    static void start(j_decompress_ptr info) { source(info)->startOfFile = true; }
    static boolean fill(j_decompress_ptr info)
    {
        FileSource* self = source(info);
        std::size_t count = std::fread(self->buffer.data(), 1, self->buffer.size(), self->file);
        if (count == 0) {
            if (self->startOfFile) {
                info->err->msg_code = JERR_INPUT_EMPTY;
                info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
            }
            info->err->msg_code = JWRN_JPEG_EOF;
            info->err->emit_message(reinterpret_cast<j_common_ptr>(info), -1);
            // What libjpeg's own readers do when a warning returns: a fake end marker.
            self->buffer[0] = 0xFF;
            self->buffer[1] = JPEG_EOI;
            count = 2;
        }
        self->manager.next_input_byte = self->buffer.data();
        self->manager.bytes_in_buffer = count;
        self->startOfFile = false;
        return TRUE;
    }
    static void skip(j_decompress_ptr info, long count)
    {
        FileSource* self = source(info);
        while (count > 0) {
            if (std::size_t(count) <= self->manager.bytes_in_buffer) {
                self->manager.next_input_byte += count;
                self->manager.bytes_in_buffer -= std::size_t(count);
                return;
            }
            count -= long(self->manager.bytes_in_buffer);
            fill(info);
        }
    }
    static void finish(j_decompress_ptr) { }
    static FileSource* source(j_decompress_ptr info) { return reinterpret_cast<FileSource*>(info->src); }

    void attach(j_decompress_ptr info)
    {
        manager.init_source = start;
        manager.fill_input_buffer = fill;
        manager.skip_input_data = skip;
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.term_source = finish;
        info->src = &manager;
    }
};
static_assert(std::is_standard_layout_v<FileSource>);

// One decompression from a file or bytes, torn down on every path.
class Decoder {
public:
    explicit Decoder(const Input& input)
    {
        info.err = JpegErrors::install(errors);
        errors.manager.emit_message = onMessage;
        progress.progress_monitor = onProgress;
        if (!input.path.isEmpty()) {
            // "e": close on exec, so a child started meanwhile never inherits the file.
            fileSource.file = std::fopen(input.path.constData(), "rbe");
            if (!fileSource.file)
                return;
        } else if (input.bytes.isEmpty()) {
            return;
        }
        bytes = input.bytes;
        usable = created();
    }
    ~Decoder()
    {
        if (usable)
            jpeg_destroy_decompress(&info);
        if (fileSource.file)
            std::fclose(fileSource.file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Each step returns false when libjpeg gave up.
    bool readHeader(bool keepProfile)
    {
        if (!usable)
            return false;
        if (setjmp(errors.escape))
            return false;
        if (keepProfile)
            jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
        return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    }
    bool profile(JOCTET** data, unsigned* length)
    {
        if (setjmp(errors.escape))
            return false;
        return jpeg_read_icc_profile(&info, data, length);
    }
    bool start(int shrink, J_COLOR_SPACE space)
    {
        if (setjmp(errors.escape))
            return false;
        info.scale_num = 1;
        info.scale_denom = unsigned(shrink);
        info.out_color_space = space;
        return jpeg_start_decompress(&info);
    }
    // Reads every output row into rows, each rowBytes apart.
    bool readRows(JSAMPLE* rows, std::size_t rowBytes)
    {
        if (setjmp(errors.escape))
            return false;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rows + std::size_t(info.output_scanline) * rowBytes;
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                return false;
        }
        return true;
    }
    // The file's bytes after those libjpeg has taken so far: what it holds in its buffer, then
    // the rest of the file (or nothing, for bytes in memory, which libjpeg holds whole).
    std::span<const std::uint8_t> buffered() const { return { info.src->next_input_byte, info.src->bytes_in_buffer }; }
    JpegDcImage::Read rest()
    {
        std::FILE* file = fileSource.file;
        if (!file)
            return {};
        return [file](std::span<std::uint8_t> into) { return std::fread(into.data(), 1, into.size(), file); };
    }

    jpeg_decompress_struct info {};

private:
    bool created()
    {
        if (setjmp(errors.escape))
            return false;
        jpeg_create_decompress(&info);
        info.progress = &progress;
        if (fileSource.file)
            fileSource.attach(&info);
        else
            jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        return true;
    }

    JpegErrors::Escape errors {};
    jpeg_progress_mgr progress {};
    FileSource fileSource;
    QByteArray bytes; // kept alive while libjpeg reads them
    bool usable = false;
};

// The bands this reader decodes to, or 0 for a JPEG it leaves to libvips.
int decodedBands(const jpeg_decompress_struct& info)
{
    if (info.data_precision != 8)
        return 0;
    if (info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE)
        return 1;
    if (info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB))
        return 3;
    return 0;
}

// The single scan that follows the headers, as JpegDcImage takes it. Its components point into
// tables, so it stays where it was made.
struct DcScan {
    JpegDcImage::Scan scan;
    std::array<JpegDcImage::HuffmanTable, 2 * NUM_HUFF_TBLS> tables; // DC ones, then AC ones

    DcScan() = default;
    DcScan(const DcScan&) = delete;
    DcScan& operator=(const DcScan&) = delete;
};

// Describes the scan when it is one JpegDcImage decodes: sequential, Huffman-coded, holding every
// component, with all its tables present.
bool describeScan(const jpeg_decompress_struct& info, DcScan& result)
{
    const int bands = decodedBands(info);
    if (bands == 0 || info.progressive_mode || info.arith_code || info.comps_in_scan != info.num_components
        || info.Ss != 0 || info.Se != DCTSIZE2 - 1 || info.Ah != 0 || info.Al != 0)
        return false;
    JpegDcImage::Scan& scan = result.scan;
    scan.width = int(info.image_width);
    scan.height = int(info.image_height);
    scan.space = bands == 1                ? JpegDcImage::ColorSpace::grey
        : info.jpeg_color_space == JCS_RGB ? JpegDcImage::ColorSpace::rgb
                                           : JpegDcImage::ColorSpace::ycc;
    scan.restartInterval = int(info.restart_interval);
    auto table = [&](const JHUFF_TBL* source, JpegDcImage::HuffmanTable& target) {
        if (!source)
            return false;
        int count = 0;
        for (int n = 1; n <= 16; ++n) {
            target.counts[std::size_t(n)] = source->bits[n];
            count += source->bits[n];
        }
        if (count > 256)
            return false;
        target.symbols.assign(source->huffval, source->huffval + count);
        return true;
    };
    for (int i = 0; i < info.comps_in_scan; ++i) {
        const jpeg_component_info* component = info.cur_comp_info[i];
        if (!component || component->dc_tbl_no < 0 || component->dc_tbl_no >= NUM_HUFF_TBLS || component->ac_tbl_no < 0
            || component->ac_tbl_no >= NUM_HUFF_TBLS || component->quant_tbl_no < 0
            || component->quant_tbl_no >= NUM_QUANT_TBLS || !info.quant_tbl_ptrs[component->quant_tbl_no])
            return false;
        JpegDcImage::HuffmanTable& dc = result.tables[std::size_t(component->dc_tbl_no)];
        JpegDcImage::HuffmanTable& ac = result.tables[std::size_t(NUM_HUFF_TBLS + component->ac_tbl_no)];
        if (!table(info.dc_huff_tbl_ptrs[component->dc_tbl_no], dc)
            || !table(info.ac_huff_tbl_ptrs[component->ac_tbl_no], ac))
            return false;
        JpegDcImage::Component part;
        part.frameIndex = component->component_index;
        part.horizontal = component->h_samp_factor;
        part.vertical = component->v_samp_factor;
        const JQUANT_TBL* quantizers = info.quant_tbl_ptrs[component->quant_tbl_no];
        std::copy(std::begin(quantizers->quantval), std::end(quantizers->quantval), part.quantizers.begin());
        part.dc = &dc;
        part.ac = &ac;
        scan.components.push_back(part);
    }
    return true;
}

// libjpeg's decode of a file whose header decoder has read.
std::optional<PixelBuffer> decodedPixels(Decoder& decoder, int shrink)
{
    const int bands = decodedBands(decoder.info);
    if (bands == 0 || !decoder.start(shrink, bands == 1 ? JCS_GRAYSCALE : JCS_RGB))
        return std::nullopt;
    const jpeg_decompress_struct& info = decoder.info;
    if (info.output_components != bands || info.output_width == 0 || info.output_height == 0)
        return std::nullopt;
    PixelBuffer image;
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.bands = bands;
    image.pixels.resize(image.rowBytes() * std::size_t(image.height));
    // Done once the last row is out: whatever follows it (the end marker, trailing bytes) is not
    // needed for the picture.
    if (!decoder.readRows(image.pixels.data(), image.rowBytes()))
        return std::nullopt;
    return image;
}

// The eighth-size decode from DC coefficients of a file whose header decoder has read; absent with
// declined set when the file is not one it takes (the decoder is then untouched).
std::optional<PixelBuffer> dcPixels(Decoder& decoder, bool& declined)
{
    DcScan scan;
    declined = !describeScan(decoder.info, scan);
    if (declined)
        return std::nullopt;
    return JpegDcImage::decode(scan.scan, decoder.buffered(), decoder.rest());
}

} // namespace

std::optional<PixelBuffer> decodeEighthFromDc(const Input& input)
{
    Decoder decoder(input);
    bool declined = false;
    return decoder.readHeader(false) ? dcPixels(decoder, declined) : std::nullopt;
}

std::optional<Header> readHeader(const Input& input)
{
    Decoder decoder(input);
    if (!decoder.readHeader(true))
        return std::nullopt;
    const jpeg_decompress_struct& info = decoder.info;
    Header header;
    header.width = int(info.image_width);
    header.height = int(info.image_height);
    header.bands = decodedBands(info);
    if (header.bands == 0 || header.width <= 0 || header.height <= 0)
        return std::nullopt;
    // The units as libvips reads them: 1 inch, 2 centimetre, 0 a bare ratio taken as it is.
    if (info.saw_JFIF_marker && info.X_density != 1 && info.Y_density != 1) {
        const double divisor = info.density_unit == 1 ? 25.4 : info.density_unit == 2 ? 10.0 : 1.0;
        if (info.density_unit <= 2) {
            header.xResolution = info.X_density / divisor;
            header.yResolution = info.Y_density / divisor;
        }
    }
    JOCTET* profile = nullptr;
    unsigned length = 0;
    if (decoder.profile(&profile, &length) && profile && length > 0)
        header.iccProfile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
    std::free(profile);
    return header;
}

std::optional<PixelBuffer> decode(const Input& input, int shrink)
{
    if (shrink != 1 && shrink != 2 && shrink != 4 && shrink != 8)
        return std::nullopt;
    Decoder decoder(input);
    if (!decoder.readHeader(false))
        return std::nullopt;
    if (shrink == 8) {
        bool declined = false;
        if (std::optional<PixelBuffer> image = dcPixels(decoder, declined))
            return image;
        // Damaged data: libjpeg decodes the file again from the start, mending what it can.
        if (!declined) {
            Decoder again(input);
            return again.readHeader(false) ? decodedPixels(again, shrink) : std::nullopt;
        }
    }
    return decodedPixels(decoder, shrink);
}

} // namespace Branwick::JpegDecoding
