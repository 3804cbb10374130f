// The engine's backend in the page: the two quick commands of the renaming engine.
import { invoke } from '../ipc';
import type { ProposalBackend } from './types';

export const commandBackend: ProposalBackend = {
  sanitizeFilename(filename, settings) {
    return invoke('sanitize_filename_cmd', { filename, settings });
  },
  computeMovieDestinations(request) {
    return invoke('compute_movie_destinations', { request });
  },
};
