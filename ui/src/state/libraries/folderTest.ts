// A test of a mapped local folder that always ends. The backend answers "not answering" when the
// folder's file system gives no answer within its own limit; the page still gives up a little
// after that, so a call that never comes back (a backend thread stuck in a dead share) cannot hold
// a tile, the mapping dialog or the Preview without a word. Whatever comes after the page gave up
// is dropped: by then the user may have typed, saved or moved on.
import { invoke, type MappingTestResult } from '../../ipc';

/** The backend's own limit (5 s) and a margin for the call's way there and back. */
export const FOLDER_TEST_LIMIT_MS = 8000;

/** What a test that did not come back in time says. */
export function notAnswering(limitMs: number): MappingTestResult {
  return {
    ok: false,
    exists: false,
    writable: false,
    details: `local_root did not answer within ${Math.round(limitMs / 1000)} s`,
    answering: false,
  };
}

/**
 * The backend's test of `localRoot`, or "not answering" once `limitMs` passed without an answer.
 * Rejects as the call does.
 */
export function testFolder(
  args: { serverId: string; plexRoot: string; localRoot: string },
  limitMs = FOLDER_TEST_LIMIT_MS,
): Promise<MappingTestResult> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(notAnswering(limitMs)), limitMs);
    invoke('test_mapping', args).then(
      (answer) => {
        clearTimeout(timer);
        resolve(answer);
      },
      (err: unknown) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}
