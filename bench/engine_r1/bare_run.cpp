// The same transcode written straight on the library slots: demux, decode (the engine's decoder
// thread count), scale only where the decoded picture differs from the encoder's, resample into
// the encoder's format through a FIFO cut to its frame size, encode, interleave and mux.
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace {

// Any non-negative result passes, so the same check also covers calls that return an index or a
// count, such as the stream lookups and swr_convert.
void Check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string("bare: ") + what + ": " + ff::ErrorText(rc));
}

template <typename T>
T* Need(T* object, const char* what) {
  if (!object) throw std::runtime_error(std::string("bare: ") + what + " failed");
  return object;
}

// The codec is opened under CodecLock, and the exception, if any, is thrown only after the lock
// has been released.
AVCodecContext* OpenCodec(const AVCodec* codec, AVCodecContext* ctx, const char* what) {
  int rc;
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avcodec_open2(ctx, codec, nullptr);
  }
  Check(rc, what);
  return ctx;
}

// Open builds the input, both decoders, both encoders, the output with its header, and the
// resampler. Run then feeds packets to Decode, which passes each frame to Picture or Sound, and
// those two hand frames on to Encode. Every pointer starts null, so the destructor can free
// whatever Open reached before it threw.
class TBareTranscode {
 public:
  explicit TBareTranscode(const TBenchSettings& settings) : Settings_(settings) {}
  ~TBareTranscode();
  void Run();

 private:
  void Open();
  void Decode(AVCodecContext* dec, const AVPacket* packet);
  void Picture(AVFrame* frame);
  void Sound(AVFrame* frame);
  void SendSamples(int count);
  void Encode(AVCodecContext* enc, AVStream* st, AVFrame* frame);

  // Only a reference is kept, so the settings must outlive the transcode.
  const TBenchSettings& Settings_;
  AVFormatContext* In_ = nullptr;
  AVFormatContext* Out_ = nullptr;
  int VideoIn_ = -1, AudioIn_ = -1;
  AVCodecContext* VideoDec_ = nullptr;
  AVCodecContext* AudioDec_ = nullptr;
  AVCodecContext* VideoEnc_ = nullptr;
  AVCodecContext* AudioEnc_ = nullptr;
  AVStream* VideoOut_ = nullptr;
  AVStream* AudioOut_ = nullptr;
  SwsContext* Sws_ = nullptr;
  SwrContext* Swr_ = nullptr;
  AVAudioFifo* Fifo_ = nullptr;
  uint8_t** Converted_ = nullptr;  // resampler output planes, grown only
  int ConvertedCapacity_ = 0;
  AVFrame* Decoded_ = nullptr;
  AVFrame* Scaled_ = nullptr;
  AVFrame* Samples_ = nullptr;
  AVPacket* ReadPacket_ = nullptr;
  AVPacket* CodedPacket_ = nullptr;
  // Each picture takes the next count at time base 1/25.
  int64_t NextPicture_ = 0;  // encoder time base (frames)
  int64_t NextSample_ = 0;   // encoder time base (samples)
};

TBareTranscode::~TBareTranscode() {
  if (Out_) {
    CloseLibraryOutput(Out_);
    ff::avformat_free_context(Out_);
  }
  CloseLibraryInput(&In_);
  {
    std::lock_guard lock(CodecLock());
    for (AVCodecContext** ctx : {&VideoDec_, &AudioDec_, &VideoEnc_, &AudioEnc_}) ff::avcodec_free_context(ctx);
  }
  ff::sws_freeContext(Sws_);
  ff::swr_free(&Swr_);
  if (Fifo_) ff::av_audio_fifo_free(Fifo_);
  // av_samples_alloc puts all planes in one buffer whose start is plane 0, so freeing that plane
  // and then the pointer array releases everything.
  if (Converted_) ff::av_freep(&Converted_[0]);
  ff::av_freep(&Converted_);
  for (AVFrame** frame : {&Decoded_, &Scaled_, &Samples_}) ff::av_frame_free(frame);
  ff::av_packet_free(&ReadPacket_);
  ff::av_packet_free(&CodedPacket_);
}

void TBareTranscode::Open() {
  const std::string inName = ToLibraryFileName(Settings_.Clip);
  Check(OpenLibraryInput(&In_, inName, nullptr, nullptr), "open input");
  {
    std::lock_guard lock(CodecLock());
    Check(ff::avformat_find_stream_info(In_, nullptr), "stream info");
  }
  VideoIn_ = ff::av_find_best_stream(In_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AudioIn_ = ff::av_find_best_stream(In_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // A missing stream gives a negative error code, which Check turns into an exception.
  Check(VideoIn_, "video stream");
  Check(AudioIn_, "audio stream");

  // Decoders: one thread per core, like the engine.
  for (auto [index, dec] : {std::pair{VideoIn_, &VideoDec_}, std::pair{AudioIn_, &AudioDec_}}) {
    const AVStream* st = In_->streams[index];
    const AVCodec* codec = Need(ff::avcodec_find_decoder(st->codecpar->codec_id), "find decoder");
    *dec = Need(ff::avcodec_alloc_context3(codec), "decoder context");
    Check(ff::avcodec_parameters_to_context(*dec, st->codecpar), "decoder parameters");
    (*dec)->pkt_timebase = st->time_base;
    (*dec)->thread_count = std::min(ff::av_cpu_count(), 16);
    OpenCodec(codec, *dec, "open decoder");
  }

  const std::string outName = ToLibraryFileName(OutputFileFor(Settings_, "bare"));
  Check(ff::avformat_alloc_output_context2(&Out_, nullptr, nullptr, outName.c_str()), "output context");
  // When the container wants global headers, each encoder must be told before it is opened, so
  // that its extradata goes into the stream parameters.
  const bool globalHeader = Out_->oformat->flags & AVFMT_GLOBALHEADER;
  const AVCodecParameters* videoPar = In_->streams[VideoIn_]->codecpar;

  const AVCodec* mpeg4 = Need(ff::avcodec_find_encoder_by_name("mpeg4"), "find mpeg4");
  VideoEnc_ = Need(ff::avcodec_alloc_context3(mpeg4), "video encoder context");
  VideoEnc_->bit_rate = 1000000;
  VideoEnc_->width = videoPar->width;
  VideoEnc_->height = videoPar->height;
  // The encoder runs with the first pixel format it lists; pictures in any other format go through
  // the scaler.
  VideoEnc_->pix_fmt = mpeg4->pix_fmts[0];
  VideoEnc_->time_base = {1, 25};
  VideoEnc_->framerate = {25, 1};
  VideoEnc_->sample_aspect_ratio = {0, 1};
  VideoEnc_->bits_per_raw_sample = videoPar->bits_per_raw_sample;
  VideoEnc_->chroma_sample_location = videoPar->chroma_location;
  VideoEnc_->thread_count =
      Settings_.EncoderThreads > 0 ? Settings_.EncoderThreads : std::min(ff::av_cpu_count(), 8);
  if (globalHeader) VideoEnc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  OpenCodec(mpeg4, VideoEnc_, "open mpeg4");

  const AVCodec* lame = Need(ff::avcodec_find_encoder_by_name("libmp3lame"), "find libmp3lame");
  AudioEnc_ = Need(ff::avcodec_alloc_context3(lame), "audio encoder context");
  AudioEnc_->bit_rate = 128000;
  AudioEnc_->sample_rate = 44100;
  // The encoder runs with the first sample format it lists, and the resampler converts into it.
  AudioEnc_->sample_fmt = lame->sample_fmts[0];
  ff::av_channel_layout_default(&AudioEnc_->ch_layout, 2);
  AudioEnc_->time_base = {1, 44100};
  AudioEnc_->thread_count = Settings_.EncoderThreads > 0 ? Settings_.EncoderThreads : 1;
  if (globalHeader) AudioEnc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  OpenCodec(lame, AudioEnc_, "open libmp3lame");

  // Parameters are copied after the encoders are open, so the extradata is included. Writing the
  // header may change a stream's time base, which is why Encode rescales every packet.
  for (auto [enc, st] : {std::pair{VideoEnc_, &VideoOut_}, std::pair{AudioEnc_, &AudioOut_}}) {
    *st = Need(ff::avformat_new_stream(Out_, nullptr), "output stream");
    Check(ff::avcodec_parameters_from_context((*st)->codecpar, enc), "stream parameters");
    (*st)->time_base = enc->time_base;
  }
  VideoOut_->avg_frame_rate = VideoEnc_->framerate;
  VideoOut_->sample_aspect_ratio = VideoEnc_->sample_aspect_ratio;

  Check(OpenLibraryOutput(Out_, outName, AVIO_FLAG_WRITE, nullptr), "open output");
  // max_delay is in microseconds, here 0.7 s.
  Out_->max_delay = 700000;
  Check(ff::avformat_write_header(Out_, nullptr), "write header");

  // The resampler converts from the decoder's layout, format and rate to the encoder's, so both
  // codecs must already be open.
  Check(ff::swr_alloc_set_opts2(&Swr_, &AudioEnc_->ch_layout, AudioEnc_->sample_fmt, AudioEnc_->sample_rate,
                                &AudioDec_->ch_layout, AudioDec_->sample_fmt, AudioDec_->sample_rate, 0,
                                nullptr),
        "resampler");
  Check(ff::swr_init(Swr_), "resampler init");
  // The FIFO starts with room for 4096 samples and grows on write as needed.
  Fifo_ = Need(ff::av_audio_fifo_alloc(AudioEnc_->sample_fmt, AudioEnc_->ch_layout.nb_channels, 4096),
               "audio FIFO");

  Decoded_ = Need(ff::av_frame_alloc(), "frame");
  Samples_ = Need(ff::av_frame_alloc(), "frame");
  Samples_->format = AudioEnc_->sample_fmt;
  // The buffer is sized for one whole encoder frame (1152 samples for MP3); SendSamples lowers
  // nb_samples only for the short last frame.
  Samples_->nb_samples = AudioEnc_->frame_size;
  Samples_->sample_rate = AudioEnc_->sample_rate;
  Check(ff::av_channel_layout_copy(&Samples_->ch_layout, &AudioEnc_->ch_layout), "frame layout");
  Check(ff::av_frame_get_buffer(Samples_, 0), "frame buffer");
  ReadPacket_ = Need(ff::av_packet_alloc(), "packet");
  CodedPacket_ = Need(ff::av_packet_alloc(), "packet");
}

void TBareTranscode::Encode(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
  // A null frame starts the encoder's flush, and the loop below then drains it until it returns
  // EOF.
  Check(ff::avcodec_send_frame(enc, frame), "send frame");
  for (;;) {
    const int rc = ff::avcodec_receive_packet(enc, CodedPacket_);
    // EAGAIN means the encoder needs more input; EOF comes only after the flush.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    Check(rc, "receive packet");
    // For example, pts 10 at 1/25 becomes 5120 if the muxer chose 1/12800.
    ff::av_packet_rescale_ts(CodedPacket_, enc->time_base, st->time_base);
    CodedPacket_->stream_index = st->index;
    Check(ff::av_interleaved_write_frame(Out_, CodedPacket_), "write packet");
  }
}

void TBareTranscode::Picture(AVFrame* frame) {
  AVFrame* picture = frame;
  // Scaling happens only when size or pixel format differs; otherwise the decoded frame goes to
  // the encoder directly.
  if (frame->width != VideoEnc_->width || frame->height != VideoEnc_->height ||
      frame->format != VideoEnc_->pix_fmt) {
    // The cached context is reused while the source and target parameters stay the same, and
    // rebuilt when they change.
    Sws_ = ff::sws_getCachedContext(Sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    VideoEnc_->width, VideoEnc_->height, VideoEnc_->pix_fmt, SWS_BICUBIC,
                                    nullptr, nullptr, nullptr);
    Need(Sws_, "scaler");
    // Scaled_ is allocated once at the encoder's size and format, then reused for every picture.
    if (!Scaled_) {
      Scaled_ = Need(ff::av_frame_alloc(), "frame");
      Scaled_->format = VideoEnc_->pix_fmt;
      Scaled_->width = VideoEnc_->width;
      Scaled_->height = VideoEnc_->height;
      Check(ff::av_frame_get_buffer(Scaled_, 0), "frame buffer");
    }
    // The encoder may still hold a reference to the previous picture's buffer, so the frame is
    // made writable before the scaler writes into it.
    Check(ff::av_frame_make_writable(Scaled_), "frame writable");
    ff::sws_scale(Sws_, frame->data, frame->linesize, 0, frame->height, Scaled_->data, Scaled_->linesize);
    picture = Scaled_;
  }
  // A constant-rate source at the output rate: one output picture per decoded one.
  picture->pts = NextPicture_++;
  // Clearing the decoder's picture type leaves the encoder free to choose its own.
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  Encode(VideoEnc_, VideoOut_, picture);
}

void TBareTranscode::SendSamples(int count) {
  // As with pictures, the encoder may still reference the last buffer it was given.
  Check(ff::av_frame_make_writable(Samples_), "frame writable");
  Samples_->nb_samples = count;
  // Reading fewer samples than asked is treated as a failure.
  if (ff::av_audio_fifo_read(Fifo_, reinterpret_cast<void**>(Samples_->extended_data), count) < count)
    throw std::runtime_error("bare: FIFO read");
  // Timestamps count samples at 1/44100: after three 1152-sample frames, the next pts is 3456.
  Samples_->pts = NextSample_;
  NextSample_ += count;
  Encode(AudioEnc_, AudioOut_, Samples_);
}

void TBareTranscode::Sound(AVFrame* frame) {
  // This is an upper bound on the output, including samples the resampler still buffers from
  // earlier calls.
  const int room = ff::swr_get_out_samples(Swr_, frame->nb_samples);
  // The planes are reallocated only when more room is needed, so the buffer only ever grows.
  if (room > ConvertedCapacity_) {
    if (Converted_) ff::av_freep(&Converted_[0]);
    ff::av_freep(&Converted_);
    const int channels = AudioEnc_->ch_layout.nb_channels;
    Converted_ = Need(static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * channels)), "sample planes");
    Check(ff::av_samples_alloc(Converted_, nullptr, channels, room, AudioEnc_->sample_fmt, 0), "sample buffer");
    ConvertedCapacity_ = room;
  }
  // The result may be fewer samples than there is room for; the resampler keeps the rest for later
  // calls.
  const int got = ff::swr_convert(Swr_, Converted_, ConvertedCapacity_,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  Check(got, "resample");
  if (ff::av_audio_fifo_write(Fifo_, reinterpret_cast<void**>(Converted_), got) < got)
    throw std::runtime_error("bare: FIFO write");
  while (ff::av_audio_fifo_size(Fifo_) >= AudioEnc_->frame_size) SendSamples(AudioEnc_->frame_size);
}

void TBareTranscode::Decode(AVCodecContext* dec, const AVPacket* packet) {
  // A null packet puts the decoder into draining, and the loop below then runs until EOF.
  Check(ff::avcodec_send_packet(dec, packet), "send packet");
  for (;;) {
    const int rc = ff::avcodec_receive_frame(dec, Decoded_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    Check(rc, "receive frame");
    // The decoder pointer alone decides whether a frame is a picture or sound.
    if (dec == VideoDec_)
      Picture(Decoded_);
    else
      Sound(Decoded_);
    // Decoded_ is unreferenced so the next receive can refill it.
    ff::av_frame_unref(Decoded_);
  }
}

void TBareTranscode::Run() {
  Open();
  // The limit is in AV_TIME_BASE units (microseconds): 10 s gives 10000000, and 0 means no limit.
  const int64_t limit = Settings_.Seconds > 0 ? static_cast<int64_t>(Settings_.Seconds * AV_TIME_BASE) : 0;
  bool videoDone = false, audioDone = false;
  // Reading stops once both streams have passed the limit, or at the end of the file.
  while (!(videoDone && audioDone) && ff::av_read_frame(In_, ReadPacket_) >= 0) {
    const int index = ReadPacket_->stream_index;
    // Packets of any other stream get no decoder and are only released.
    AVCodecContext* dec = index == VideoIn_ ? VideoDec_ : index == AudioIn_ ? AudioDec_ : nullptr;
    // Past the limit a packet is dropped; reading ends once both streams have had one. Packets in
    // decoding order may still fall before it and are decoded.
    bool past = false;
    if (dec && limit && ReadPacket_->pts != AV_NOPTS_VALUE &&
        ff::av_compare_ts(ReadPacket_->pts, In_->streams[index]->time_base, limit, AV_TIME_BASE_Q) >= 0) {
      past = true;
      (index == VideoIn_ ? videoDone : audioDone) = true;
    }
    if (dec && !past) Decode(dec, ReadPacket_);
    ff::av_packet_unref(ReadPacket_);
  }
  // Order matters here. The video decoder is flushed before the video encoder, so its last
  // pictures get encoded. The audio decoder's flush pushes its last samples into the FIFO, which
  // must happen before the final short frame and the audio encoder flush.
  Decode(VideoDec_, nullptr);
  Encode(VideoEnc_, VideoOut_, nullptr);
  Decode(AudioDec_, nullptr);
  // The encoder takes a short last frame.
  if (const int left = ff::av_audio_fifo_size(Fifo_); left > 0) SendSamples(left);
  Encode(AudioEnc_, AudioOut_, nullptr);
  // The trailer comes after both encoders are flushed, so every packet is written before it.
  Check(ff::av_write_trailer(Out_), "write trailer");
}

}  // namespace

void RunBare(const TBenchSettings& settings) {
  // The transcode is a local object, so its destructor releases everything even when Run throws.
  TBareTranscode transcode(settings);
  transcode.Run();
}
