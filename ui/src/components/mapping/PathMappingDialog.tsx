// "Map Plex Paths": the local folder of every root folder of the given libraries, checked by the
// backend and stored as the settings document's `pathMappings`.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { dialog, errorText, invoke } from '../../ipc';
import { readableError } from '../../state/errors';
import {
  DOT_SEGMENT_DETAILS,
  dialogRoots,
  hasDotSegment,
  mappingsToSave,
  missingFoldersQuestion,
  rowLocalRoot,
  storedLocalRoots,
  testFolder,
  testMark,
  type Library,
  type TestMark,
} from '../../state/libraries';
import { isPlainObject, settingsDocument } from '../../state/settings';
import { ErrorDetails } from '../ErrorDetails';
import './mapping.css';

export interface PathMappingDialogProps {
  serverId: string;
  libraries: readonly Library[];
  onSaved: () => void;
  onClose: () => void;
}

interface RowTest {
  mark: TestMark | null;
  details: string;
}

const MARK_CLASS: Record<TestMark, string> = {
  OK: 'mark-ok',
  Missing: 'mark-missing',
  'Read-only': 'mark-readonly',
  'Not answering': 'mark-silent',
};

export function PathMappingDialog({ serverId, libraries, onSaved, onClose }: PathMappingDialogProps) {
  // Kept while the roots' texts stay the same, so a new list of the same libraries keeps the rows.
  const rootsKey = dialogRoots(libraries).join('\u0000');
  const roots = useMemo(() => (rootsKey === '' ? [] : rootsKey.split('\u0000')), [rootsKey]);
  // One row per root text: a root two libraries share is one row shown twice.
  const [locals, setLocals] = useState<Record<string, string> | null>(null);
  const [tests, setTests] = useState<Record<string, RowTest>>({});
  const [saving, setSaving] = useState(false);
  // A Save's folder tests are under way (each may take the test's whole time limit).
  const [testing, setTesting] = useState(false);
  const savingRef = useRef(false);
  // Why the last Save stored nothing: one readable line, the whole text under "Details".
  const [saveError, setSaveError] = useState<{ line: string; full: string } | null>(null);
  const localsRef = useRef(locals);
  localsRef.current = locals;
  // Rows whose text came from the folder chooser or the stored document: taken exactly. Typed
  // text is trimmed before it is tested or stored.
  const exact = useRef<Record<string, boolean>>({});
  const generation = useRef(0);
  // Per row, the number of its newest test: an older test that answers later (a share that woke
  // up, a test the user typed past) must not put its verdict over a newer one.
  const rowTests = useRef<Record<string, number>>({});
  const nextTest = (root: string) => {
    const n = (rowTests.current[root] ?? 0) + 1;
    rowTests.current = { ...rowTests.current, [root]: n };
    return n;
  };

  useEffect(() => {
    const mine = ++generation.current;
    setLocals(null);
    setTests({});
    const fill = (mappings: readonly unknown[]) => {
      if (mine !== generation.current) return;
      const stored = storedLocalRoots(roots, mappings, serverId);
      exact.current = Object.fromEntries(roots.map((root) => [root, true]));
      setLocals(stored);
    };
    settingsDocument()
      .readPathMappings()
      .then(fill, () => fill([]));
  }, [serverId, roots]);

  useEffect(
    () => () => {
      // Answers that come after the dialog closed have nowhere to go.
      generation.current++;
    },
    [],
  );

  const setLocal = (root: string, value: string, picked = false) => {
    if (localsRef.current === null) return;
    exact.current = { ...exact.current, [root]: picked };
    nextTest(root);
    setLocals((current) => (current === null ? current : { ...current, [root]: value }));
  };

  // What a row stands for, as tested and stored.
  const localOf = (current: Record<string, string>, root: string) =>
    rowLocalRoot(current[root] ?? '', exact.current[root] === true);

  // The backend's verdict on a local folder (not answering once its time is up); a failed call
  // counts as a missing folder, an answer that is no verdict as none.
  const check = (root: string, localRoot: string): Promise<RowTest> =>
    testFolder({ serverId, plexRoot: root, localRoot }).then(
      (answer) =>
        isPlainObject(answer)
          ? { mark: testMark(answer), details: typeof answer.details === 'string' ? answer.details : '' }
          : { mark: null, details: '' },
      (err) => ({ mark: 'Missing' as const, details: errorText(err) }),
    );

  const test = (root: string) => {
    const current = localsRef.current;
    if (current === null) return;
    const mine = generation.current;
    const n = nextTest(root);
    void check(root, localOf(current, root)).then((result) => {
      if (mine === generation.current && rowTests.current[root] === n) setTests((all) => ({ ...all, [root]: result }));
    });
  };

  const pick = async (root: string) => {
    const mine = generation.current;
    let chosen: string | null = null;
    try {
      chosen = await dialog.openFolder();
    } catch {
      chosen = null;
    }
    if (mine !== generation.current) return;
    if (typeof chosen === 'string' && chosen !== '') {
      setLocal(root, chosen, true);
      return;
    }
    const answer = window.prompt(`Enter local folder path for:\n${root}`, localsRef.current?.[root] ?? '');
    if (mine !== generation.current) return;
    if (typeof answer === 'string' && answer !== '') setLocal(root, answer);
  };

  const save = async () => {
    // Before the rows are read a save would drop every stored folder of these roots.
    if (savingRef.current || localsRef.current === null) return;
    const current = localsRef.current;
    const chosen = Object.fromEntries(roots.map((root) => [root, localOf(current, root)]));
    // The engine refuses such a root at the first rename; storing it would only show "Mapped".
    const refused = roots.filter((root) => hasDotSegment(chosen[root]));
    if (refused.length > 0) {
      setTests((all) => {
        const next = { ...all };
        for (const root of refused) next[root] = { mark: 'Missing', details: DOT_SEGMENT_DETAILS };
        return next;
      });
      const line = `Not saved: a local folder may not contain "." or ".." segments (${refused.map((root) => chosen[root]).join(', ')}).`;
      setSaveError({ line, full: line });
      return;
    }
    const mine = generation.current;
    savingRef.current = true;
    setSaving(true);
    setSaveError(null);
    try {
      // Every folder to be stored is tested first: one that is not there (or is no folder) would
      // show the library as mapped and fail at the first rename, so the user is asked.
      // A folder on a share that does not answer is asked about like a missing one, once the
      // test's time is up.
      const stored = roots.filter((root) => chosen[root].trim() !== '');
      const numbers = stored.map((root) => nextTest(root));
      setTesting(true);
      const results = await Promise.all(stored.map((root) => check(root, chosen[root]))).finally(() => {
        if (mine === generation.current) setTesting(false);
      });
      if (mine !== generation.current) return;
      setTests((all) => ({
        ...all,
        ...Object.fromEntries(
          stored.flatMap((root, i) => (rowTests.current[root] === numbers[i] ? [[root, results[i]]] : [])),
        ),
      }));
      const marked = (mark: TestMark) => [
        ...new Set(stored.filter((_, i) => results[i].mark === mark).map((root) => chosen[root])),
      ];
      const missing = marked('Missing');
      const silent = marked('Not answering');
      if (missing.length + silent.length > 0 && !window.confirm(missingFoldersQuestion(missing, silent))) return;
      await settingsDocument().savePathMappings((document) => mappingsToSave(document, serverId, roots, chosen));
      for (const library of libraries) {
        try {
          await invoke('invalidate_show_mapping_cache', { serverId, libraryId: library.key });
        } catch {
          // A cache left behind is renewed by its checksum on the next load.
        }
      }
      onSaved();
      onClose();
    } catch (err) {
      const full = errorText(err);
      const { summary } = readableError(full);
      // "Not saved: the disk is full", not "… The disk …"; "HTTP …" and names keep their capitals.
      const glued = /^[A-Z][a-z]/.test(summary) ? summary[0].toLowerCase() + summary.slice(1) : summary;
      setSaveError({ line: `Not saved: ${glued}`, full });
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return (
    <div class="overlay mapping-backdrop">
      <div class="overlay-panel mapping-dialog" role="dialog" aria-modal="true" aria-labelledby="path-mapping-title">
        <div class="overlay-head">
          <h2 id="path-mapping-title">Map Plex Paths</h2>
          <button type="button" class="btn mapping-close" onClick={onClose}>
            Close
          </button>
        </div>
        <div class="mapping-scroll">
          {libraries.length === 0 ? (
            <p class="text-secondary">No libraries found. Try reloading libraries or ensure the Plex token is valid.</p>
          ) : (
            libraries.map((library) => (
              <section class="mapping-library" key={library.key}>
                <h3>{`${library.title} (${library.type})`}</h3>
                <table class="mapping-table">
                  <thead>
                    <tr>
                      <th>Plex Folder</th>
                      <th>Local Path</th>
                      <th>Test</th>
                    </tr>
                  </thead>
                  <tbody>
                    {library.roots.map((root) => {
                      const result = tests[root];
                      return (
                        <tr class="mapping-row" key={root} data-root={root}>
                          <td class="mono mapping-root">{root}</td>
                          <td class="mapping-local">
                            <input
                              type="text"
                              class="mapping-input"
                              placeholder={'e.g., Z:\\\\Series or /mnt/nas/Series'}
                              value={locals?.[root] ?? ''}
                              readOnly={locals === null}
                              onInput={(e) => setLocal(root, (e.currentTarget as HTMLInputElement).value)}
                            />
                            {result && result.details !== '' && <div class="mapping-details">{result.details}</div>}
                          </td>
                          <td class="mapping-actions">
                            <button type="button" class="btn mapping-pick" onClick={() => void pick(root)}>
                              Pick…
                            </button>
                            <button type="button" class="btn mapping-test" onClick={() => test(root)}>
                              Test
                            </button>
                            {result?.mark && <span class={`mark ${MARK_CLASS[result.mark]}`}>{result.mark}</span>}
                          </td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              </section>
            ))
          )}
        </div>
        {saveError !== null && (
          <div class="mapping-error-block">
            <p class="mapping-error" role="alert">
              {saveError.line}
            </p>
            <ErrorDetails class="mapping-error-details" full={saveError.full} shown={saveError.line} />
          </div>
        )}
        <div class="mapping-foot">
          {testing && (
            <p class="mapping-testing text-secondary" role="status">
              Testing the local folders…
            </p>
          )}
          <button type="button" class="btn mapping-cancel" onClick={onClose}>
            Cancel
          </button>
          <button type="button" class="btn btn-accent mapping-save" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
