// JPEG maps through libjpeg, in two passes over the compressed bytes: the first counts the
// colours, the second maps every pixel to the quantised palette, so a full-colour copy of a
// large map is never held.
//
// libjpeg reports errors by calling error_exit, which must not return. Throwing a C++
// exception from it would unwind through the library's C frames, which is undefined, so the
// decoding runs in a C-style function that sets a jump point and error_exit jumps back to it.
// That function holds no object with a destructor: a jump skips destructors.

#include "map3d/MapImage.h"
#include "map3d/MapReduce.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {
// JPEG can describe at most this many pixels per byte of file: even a uniform picture costs a
// few bits for each 8 x 8 block. A bound well above that keeps every real file and refuses
// headers that claim a picture the data cannot hold.
constexpr int64_t kJpegPixelsPerByte = 2048;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

extern "C" void JpegOutputMessage(j_common_ptr) {}

// Called for every decoded row (red, green, blue per pixel), row of height.
using RowSink = void (*)(void* context, const uint8_t* rgb, int width, int row, int height);

struct JpegPass {
    const uint8_t* data;
    size_t size;
    RowSink sink;
    void* context;
    // Out: the output size, known after the header.
    int width;
    int height;
    // Decoding stops after the header when the size is refused.
    size_t fileBytes;
    bool sizeRefused;
};

// One decoding pass. No C++ object with a destructor may live in this frame (see above).
bool DecodeJpeg(JpegPass* pass)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.output_message = JpegOutputMessage;
    errors.base.trace_level = 0;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, pass->data, static_cast<unsigned long>(pass->size));
    jpeg_read_header(&info, TRUE);
    // Greyscale files are widened to three components by the library so both passes read
    // red, green, blue; files that cannot become RGB (CMYK) fail here as library errors.
    info.out_color_space = JCS_RGB;
    info.quantize_colors = FALSE;
    jpeg_calc_output_dimensions(&info);
    pass->width = static_cast<int>(info.output_width);
    pass->height = static_cast<int>(info.output_height);
    if (!MapSizeAllowed(info.output_width, info.output_height, pass->fileBytes, kJpegPixelsPerByte)) {
        pass->sizeRefused = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Progressive files keep every coefficient of the picture in memory (two bytes each,
    // a little more for the block padding); the limit follows the picture so that large
    // progressive maps decode instead of asking for a backing store that does not exist.
    const long long coefficients =
        (static_cast<long long>(info.image_width) + 16) * (static_cast<long long>(info.image_height) + 16) *
        info.num_components;
    info.mem->max_memory_to_use = static_cast<long>(2 * coefficients + (long long)16 * 1024 * 1024);
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        pass->sink(pass->context, row[0], static_cast<int>(info.output_width), y, static_cast<int>(info.output_height));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The first pass counts colours (the first half of the progress), the second maps them.
struct CountContext {
    CMapColourReducer* reducer;
    CMapProgressSteps* progress;
};
void CountRow(void* context, const uint8_t* rgb, int width, int y, int height)
{
    CountContext& c = *static_cast<CountContext*>(context);
    for (int x = 0; x < width; ++x, rgb += 3)
        c.reducer->Add(rgb[0], rgb[1], rgb[2]);
    c.progress->Part(0, kMapProgressEnd / 2, y + 1, height);
}

struct MapContext {
    CMapColourReducer* reducer;
    CMapPicture* picture;
    CMapProgressSteps* progress;
};
void MapRow(void* context, const uint8_t* rgb, int width, int y, int height)
{
    MapContext& c = *static_cast<MapContext*>(context);
    if (y >= c.picture->Height || width != c.picture->Width)
        return;
    uint8_t* out = c.picture->Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x, rgb += 3)
        out[x] = c.reducer->Map(rgb[0], rgb[1], rgb[2]);
    c.progress->Part(kMapProgressEnd / 2, kMapProgressEnd, y + 1, height);
}
} // namespace

bool ReadJpegImage(const uint8_t* data, size_t size, CMapPicture& picture, std::string& error,
                   const MapProgress& report)
{
    picture.Clear();
    error.clear();
    CMapColourReducer reducer;
    CMapProgressSteps progress(report);
    CountContext count{&reducer, &progress};
    JpegPass first{data, size, CountRow, &count, 0, 0, size, false};
    if (!DecodeJpeg(&first)) {
        error = "Error in jpeg file";
        return false;
    }

    std::vector<uint8_t> palette(768, 0);
    int colours = reducer.Quantise(palette.data(), kMaxMapOwnColours);
    AddDrawingColours(palette.data(), colours);

    picture.Width = first.width;
    picture.Height = first.height;
    picture.Pixels.assign(static_cast<size_t>(first.width) * static_cast<size_t>(first.height), 0);
    MapContext map{&reducer, &picture, &progress};
    JpegPass second{data, size, MapRow, &map, 0, 0, size, false};
    if (!DecodeJpeg(&second) || second.width != first.width || second.height != first.height) {
        picture.Clear();
        error = "Error in jpeg file";
        return false;
    }
    palette.resize(static_cast<size_t>(colours) * 3);
    picture.Palette = std::move(palette);
    picture.ColourCount = colours;
    return true;
}
