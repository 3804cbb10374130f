// The engine's backend in the page: the quick commands of the renaming engine, the sanitiser also
// for a whole group of names at once.
import { invoke } from '../ipc';
import type { ProposalBackend } from './types';

export const commandBackend: ProposalBackend = {
  sanitizeFilename(filename, settings) {
    return invoke('sanitize_filename_cmd', { filename, settings });
  },
  sanitizeFilenames(filenames, settings) {
    return invoke('sanitize_filenames_cmd', { filenames, settings });
  },
  computeMovieDestinations(request) {
    return invoke('compute_movie_destinations', { request });
  },
};
