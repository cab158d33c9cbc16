/*
 * Lists every entry point as X-macros, one per library: each VOD_*_ENTRIES(F) expands F once for
 * every name it holds. ff.h applies each list to VOD_DECLARE_SLOT, which yields an inline slot
 * typed decltype(&::name) and null until bound. Every name must therefore be a symbol the included
 * headers declare, with the exact spelling, or the slot will not compile. A call through ff::name
 * for an unlisted name does not compile either. Header-only inline helpers such as av_q2d have no
 * symbol to bind and stay off these lists; ff.h pulls them in with using. The avcodec list covers
 * codec lookup, contexts and parameters, the send/receive decode and encode calls, subtitles,
 * packets and bitstream filters.
 */
#pragma once
// The one name list of every library entry point the program calls, per library.
// Each F(name) becomes a typed slot ff::name (decltype of the real declaration) and a row of
// that library's binding table. Add a name here before calling it.

#define VOD_AVCODEC_ENTRIES(F)                                                                    \
  F(avcodec_version) F(avcodec_find_decoder) F(avcodec_find_decoder_by_name)                      \
  F(avcodec_find_encoder) F(avcodec_find_encoder_by_name) F(avcodec_alloc_context3)               \
  F(avcodec_free_context) F(avcodec_open2) F(avcodec_parameters_from_context)                     \
  F(avcodec_parameters_to_context) F(avcodec_parameters_copy) F(avcodec_parameters_alloc)         \
  F(avcodec_parameters_free) F(avcodec_send_packet) F(avcodec_receive_frame)                      \
  F(avcodec_send_frame) F(avcodec_receive_packet) F(avcodec_flush_buffers)                        \
  F(avcodec_decode_subtitle2) F(avcodec_encode_subtitle) F(avsubtitle_free) F(avcodec_get_name)   \
  F(avcodec_descriptor_get) F(avcodec_string) F(av_codec_iterate) F(av_codec_is_encoder)          \
  F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_packet_ref) F(av_packet_clone)     \
  F(av_packet_rescale_ts) F(av_packet_get_side_data) F(av_packet_move_ref) F(av_new_packet)       \
  F(av_bsf_get_by_name) F(av_bsf_alloc) F(av_bsf_init) F(av_bsf_send_packet)                      \
  F(av_bsf_receive_packet) F(av_bsf_free)

// Device registration is the only avdevice call.
#define VOD_AVDEVICE_ENTRIES(F)                                                                   \
  F(avdevice_register_all)

// Graph allocation, parsing and configuration, plus the buffer source and sink calls that push
// frames in and pull them out along with the sink's size and time base.
#define VOD_AVFILTER_ENTRIES(F)                                                                   \
  F(avfilter_version) F(avfilter_get_by_name) F(avfilter_graph_alloc) F(avfilter_graph_free)      \
  F(avfilter_graph_create_filter) F(avfilter_graph_parse_ptr) F(avfilter_graph_config)            \
  F(avfilter_inout_alloc) F(avfilter_inout_free) F(av_buffersrc_add_frame_flags)                  \
  F(av_buffersink_get_frame) F(av_buffersink_get_w) F(av_buffersink_get_h)                        \
  F(av_buffersink_get_time_base)

// Container opening, reading, seeking and writing, avio calls for the file's own I/O, codec tag
// lookup, stream side data and format queries.
#define VOD_AVFORMAT_ENTRIES(F)                                                                   \
  F(avformat_version) F(avformat_alloc_context) F(avformat_free_context) F(avformat_open_input)   \
  F(avformat_close_input) F(avformat_find_stream_info) F(avformat_alloc_output_context2)          \
  F(avformat_new_stream) F(avformat_write_header) F(av_write_trailer)                             \
  F(av_interleaved_write_frame) F(av_read_frame) F(av_seek_frame) F(av_find_input_format)         \
  F(av_guess_format) F(av_guess_codec) F(av_sdp_create) F(av_muxer_iterate) F(av_dump_format) F(avio_open2)        \
  F(avio_closep) F(avio_alloc_context) F(avio_context_free) F(avio_size) F(avio_seek)             \
  F(avio_flush) F(avio_write) F(av_codec_get_tag) F(av_codec_get_id) F(av_find_best_stream)       \
  F(av_guess_frame_rate) F(av_guess_sample_aspect_ratio) F(av_filename_number_test)               \
  F(avformat_seek_file) F(av_read_pause) F(av_read_play)                                          \
  F(av_stream_new_side_data) F(av_pkt_dump_log2) F(avformat_query_codec)

// Logging, memory, dictionaries, AVOptions, frames and buffer pools, image and sample-format
// helpers, the audio FIFO, channel layouts, rational and time arithmetic, parsing and error text.
#define VOD_AVUTIL_ENTRIES(F)                                                                     \
  F(avutil_version) F(av_version_info) F(av_log) F(av_log_set_callback) F(av_log_set_level)       \
  F(av_log_get_level) F(av_log_default_callback) F(av_malloc) F(av_mallocz) F(av_free)            \
  F(av_freep) F(av_realloc) F(av_strdup) F(av_dict_set) F(av_dict_get) F(av_dict_free)            \
  F(av_dict_copy) F(av_dict_count) F(av_opt_set) F(av_opt_get) F(av_opt_find) F(av_opt_set_int)   \
  F(av_opt_get_int) F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_get_buffer)   \
  F(av_frame_make_writable) F(av_frame_copy_props) F(av_buffer_pool_init) F(av_buffer_pool_get)  \
  F(av_buffer_pool_uninit) F(av_image_fill_arrays) F(av_image_get_buffer_size)                    \
  F(av_image_copy_to_buffer)                                                                      \
  F(av_image_check_size) F(av_pix_fmt_desc_get) F(av_get_pix_fmt) F(av_get_pix_fmt_name)          \
  F(av_get_sample_fmt) F(av_get_sample_fmt_name) F(av_get_bytes_per_sample)                       \
  F(av_sample_fmt_is_planar) F(av_get_packed_sample_fmt) F(av_samples_alloc)                      \
  F(av_samples_set_silence) F(av_audio_fifo_alloc) F(av_audio_fifo_free) F(av_audio_fifo_write)   \
  F(av_audio_fifo_read) F(av_audio_fifo_size) F(av_channel_layout_default)                        \
  F(av_channel_layout_uninit) F(av_channel_layout_copy) F(av_channel_layout_compare) F(av_channel_layout_from_mask)            \
  F(av_rescale_q) F(av_compare_ts) F(av_reduce) F(av_gcd) F(av_d2q) F(av_find_nearest_q_idx)      \
  F(av_gettime) F(av_parse_time) F(av_parse_video_size) F(av_parse_video_rate) F(av_strerror)     \
  F(av_get_picture_type_char) F(av_cpu_count) F(av_get_pix_fmt_string)                            \
  F(av_get_sample_fmt_string) F(av_pix_fmt_desc_next) F(av_pix_fmt_desc_get_id) F(av_frame_ref) F(av_frame_move_ref)

// Scaler contexts, both the cached form and the frame-based scale call.
#define VOD_SWSCALE_ENTRIES(F)                                                                    \
  F(swscale_version) F(sws_getContext) F(sws_getCachedContext) F(sws_scale) F(sws_freeContext)   \
  F(sws_alloc_context) F(sws_init_context) F(sws_scale_frame)

// The resampler is configured through swr_alloc_set_opts2, so its slot type comes from the
// channel-layout declaration in the installed header.
#define VOD_SWRESAMPLE_ENTRIES(F)                                                                 \
  F(swresample_version) F(swr_alloc_set_opts2) F(swr_init) F(swr_free) F(swr_convert)             \
  F(swr_set_compensation) F(swr_get_out_samples)

// These C library calls also go through slots. Inside namespace ff, an unqualified fclose resolves
// to the slot, as in FileClose.
#define VOD_LIBC_ENTRIES(F)                                                                       \
  F(fopen) F(fclose) F(fputs)

// SDL start-up, audio device and queue calls, WAV loading and hints; each stays null until its
// library is bound.
#define VOD_SDL_ENTRIES(F)                                                                        \
  F(SDL_Init) F(SDL_InitSubSystem) F(SDL_QuitSubSystem) F(SDL_Quit) F(SDL_GetError)               \
  F(SDL_GetVersion) F(SDL_OpenAudioDevice) F(SDL_CloseAudioDevice) F(SDL_PauseAudioDevice)        \
  F(SDL_LockAudioDevice) F(SDL_UnlockAudioDevice) F(SDL_MixAudioFormat)                           \
  F(SDL_GetCurrentAudioDriver) F(SDL_ClearQueuedAudio) F(SDL_AudioInit) F(SDL_AudioQuit)          \
  F(SDL_WasInit) F(SDL_QueueAudio) F(SDL_GetQueuedAudioSize) F(SDL_LoadWAV_RW) F(SDL_RWFromFile)   \
  F(SDL_FreeWAV) F(SDL_SetHint)
