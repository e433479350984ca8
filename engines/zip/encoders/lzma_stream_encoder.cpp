#include "engines/zip/encoders/lzma_stream_encoder.h"

#include <algorithm>
#include <new>

namespace kiv::zipengine {

bool LzmaStreamEncoder::Started(lzma_ret rc) {
    if (rc == LZMA_MEM_ERROR)
        throw std::bad_alloc();
    started_ = rc == LZMA_OK;
    return started_ || Fail("unsupported LZMA options");
}

bool LzmaStreamEncoder::Encode(const uint8_t *in, size_t size, bool last, std::string &out) {
    if (!started_)
        return Fail("LZMA encoder not started");
    s_.next_in = in;
    s_.avail_in = size;
    for (;;) {
        const size_t at = out.size();
        const size_t room = std::max<size_t>(64u << 10, size / 2);
        out.resize(at + room);
        s_.next_out = reinterpret_cast<uint8_t *>(out.data() + at);
        s_.avail_out = room;
        const lzma_ret rc = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
        out.resize(at + room - s_.avail_out);
        if (rc == LZMA_STREAM_END)
            return true;
        if (rc == LZMA_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != LZMA_OK)
            return Fail("LZMA encoder failed (" + std::to_string(int(rc)) + ")");
        if (!last && s_.avail_in == 0)
            return true;
    }
}

lzma_options_lzma LzmaOptionsFor(const EncoderParams &params) {
    lzma_options_lzma opts{};
    lzma_lzma_preset(&opts, uint32_t(std::clamp(params.level, 1, 9)));
    if (params.contentSize != kUnknownContentSize)
        opts.dict_size = uint32_t(std::max<uint64_t>(
            LZMA_DICT_SIZE_MIN, std::min<uint64_t>(opts.dict_size, params.contentSize)));
    return opts;
}

size_t LzmaEncoderMemory(const EncoderParams &params, bool xz) {
    lzma_options_lzma opts = LzmaOptionsFor(params);
    const lzma_filter filters[] = {{xz ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &opts},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t memory = lzma_raw_encoder_memusage(filters);
    return memory == UINT64_MAX ? size_t(1) << 30 : size_t(memory);
}

}  // namespace kiv::zipengine
