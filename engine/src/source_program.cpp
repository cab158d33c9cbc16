/*
 * Picks one program of a multi-program file and tests stream membership; a -1 from SourceProgram
 * makes InProgram accept every stream.
 */
#include "engine/source_program.h"

#include "media/ff.h"

int SourceProgram(const AVFormatContext* ctx) {
  if (!ctx || ctx->nb_programs < 2) return -1;
  // The first program wins if it lists any stream; otherwise the one listing the most streams
  // (ties go to the lower index), or -1 if all are empty.
  if (ctx->programs[0]->nb_stream_indexes > 0) return 0;
  int best = -1;
  unsigned most = 0;
  for (unsigned p = 0; p < ctx->nb_programs; ++p)
    if (ctx->programs[p]->nb_stream_indexes > most) {
      most = ctx->programs[p]->nb_stream_indexes;
      best = static_cast<int>(p);
    }
  return best;
}

bool InProgram(const AVFormatContext* ctx, int program, int streamIndex) {
  if (program < 0 || !ctx || program >= static_cast<int>(ctx->nb_programs)) return true;
  const AVProgram* chosen = ctx->programs[program];
  for (unsigned s = 0; s < chosen->nb_stream_indexes; ++s)
    if (static_cast<int>(chosen->stream_index[s]) == streamIndex) return true;
  return false;
}
