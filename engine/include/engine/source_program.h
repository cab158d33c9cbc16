#pragma once
// A broadcast stream that carries several programs (channels): the one a conversion takes when the
// job names none is the first program the stream lists, or, when that one lists no stream, the one
// with most streams. Its streams are the sources, and its picture decides the output's size.
struct AVFormatContext;

// The index of that program in ctx->programs; -1 when the file has fewer than two programs (every
// stream is then a candidate).
int SourceProgram(const AVFormatContext* ctx);

// True when the stream belongs to the program at index program, or when program is -1.
bool InProgram(const AVFormatContext* ctx, int program, int streamIndex);
