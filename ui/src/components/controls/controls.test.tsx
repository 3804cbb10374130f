import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { click, key, mount } from '../../testing/mount';
import { Dropdown, OptionGroup, Switch, stepChoice, type DropdownOption } from './index';

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const abc = [
  { value: 'a', label: 'A' },
  { value: 'b', label: 'B' },
  { value: 'c', label: 'C' },
];

describe('switch', () => {
  it.each<[string, boolean, boolean, boolean[]]>([
    ['click on', false, false, [true]],
    ['click off', true, false, [false]],
    ['disabled click', false, true, []],
  ])('%s', (_, checked, disabled, expected) => {
    const seen: boolean[] = [];
    const { container } = mount(
      <Switch checked={checked} disabled={disabled} onChange={(v) => seen.push(v)} ariaLabel="Season folders" />,
    );
    const button = container.querySelector('[role=switch]')!;
    expect(button.getAttribute('aria-checked')).toBe(String(checked));
    expect(button.getAttribute('aria-label')).toBe('Season folders');
    click(button);
    expect(seen).toEqual(expected);
  });

  it.each([' ', 'Enter'])('toggles on %j and suppresses the default action', (k) => {
    const seen: boolean[] = [];
    const { container } = mount(<Switch checked={false} onChange={(v) => seen.push(v)} />);
    const event = key(container.querySelector('[role=switch]')!, k);
    expect(seen).toEqual([true]);
    expect(event.defaultPrevented).toBe(true);
  });

  it('ignores other keys', () => {
    const seen: boolean[] = [];
    const { container } = mount(<Switch checked onChange={(v) => seen.push(v)} />);
    const event = key(container.querySelector('[role=switch]')!, 'a');
    expect(seen).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });
});

describe('option group keys', () => {
  it.each<[number, number, string, number | null]>([
    [3, 0, 'ArrowRight', 1],
    [3, 2, 'ArrowRight', 0],
    [3, -1, 'ArrowRight', 0],
    [3, 1, 'ArrowDown', 2],
    [3, 1, 'ArrowLeft', 0],
    [3, 0, 'ArrowLeft', 2],
    [3, -1, 'ArrowLeft', 2],
    [3, 0, 'ArrowUp', 2],
    [1, 0, 'ArrowRight', 0],
    [3, 0, 'Home', null],
    [0, -1, 'ArrowRight', null],
  ])('%i options, current %i, %s → %j', (count, current, k, expected) => {
    expect(stepChoice(count, current, k)).toBe(expected);
  });
});

describe.each([true, false])('option group (segmented %j)', (segmented) => {
  const choices = (container: Element) =>
    [...container.querySelectorAll(segmented ? '[role=radio]' : 'input[type=radio]')] as HTMLElement[];

  function group(props: Partial<Parameters<typeof OptionGroup>[0]> = {}) {
    const seen: unknown[] = [];
    const view = mount(
      <OptionGroup
        segmented={segmented}
        value="b"
        options={abc}
        onChange={(v) => seen.push(v)}
        ariaLabel="Mode"
        {...props}
      />,
    );
    return { seen, view, list: () => choices(view.container) };
  }

  it('marks the current value as chosen and hands back a picked value', () => {
    const { seen, view, list } = group();
    expect(view.container.querySelector('[role=radiogroup]')!.getAttribute('aria-label')).toBe('Mode');
    expect(
      list().map((c) => (segmented ? c.getAttribute('aria-checked') === 'true' : (c as HTMLInputElement).checked)),
    ).toEqual([false, true, false]);
    click(list()[2]);
    expect(seen).toEqual(['c']);
  });

  it.each<[unknown, string, string]>([
    ['b', 'ArrowRight', 'c'],
    ['c', 'ArrowRight', 'a'],
    ['a', 'ArrowLeft', 'c'],
    ['b', 'ArrowUp', 'a'],
    ['b', 'ArrowDown', 'c'],
    ['zzz', 'ArrowRight', 'a'],
    ['zzz', 'ArrowLeft', 'c'],
    [null, 'ArrowDown', 'a'],
  ])('value %j, %s picks %j', (value, k, picked) => {
    const { seen, list } = group({ value });
    const event = key(list()[0], k);
    expect(seen).toEqual([picked]);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each([' ', 'Enter'])('%j picks the focused choice', (k) => {
    const { seen, list } = group();
    const event = key(list()[2], k);
    expect(seen).toEqual(['c']);
    expect(event.defaultPrevented).toBe(true);
  });

  it('a value matching no option shows none chosen', () => {
    const { list } = group({ value: 'nope' });
    expect(
      list().some((c) => (segmented ? c.getAttribute('aria-checked') === 'true' : (c as HTMLInputElement).checked)),
    ).toBe(false);
  });

  it('disabled: ignores clicks and keys', () => {
    const { seen, list, view } = group({ disabled: true });
    click(list()[0]);
    const event = key(list()[0], 'ArrowRight');
    key(list()[0], 'Enter');
    expect(seen).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
    expect(view.container.querySelector('.option-group-disabled')).not.toBeNull();
  });

  it('takes the set function and the second list, using only value and label', () => {
    const seen: unknown[] = [];
    const items = [
      { value: 10, label: 'Ten', extra: 'ignored' },
      { value: 20, label: 'Twenty', extra: 'ignored' },
    ];
    const { container } = mount(
      <OptionGroup segmented={segmented} value={10} items={items} onSet={(v) => seen.push(v)} />,
    );
    expect(container.textContent).toBe('TenTwenty');
    key(choices(container)[0], 'ArrowRight');
    expect(seen).toEqual([20]);
  });

  it('with no options shows nothing and warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { container } = mount(<OptionGroup segmented={segmented} value="a" onChange={() => {}} />);
    expect(container.innerHTML).toBe('');
    expect(warn).toHaveBeenCalledWith('Radio component: No options provided');
  });

  it('without a change function picks nothing and does not fail', () => {
    const { container } = mount(<OptionGroup segmented={segmented} value="a" options={abc} />);
    expect(() => key(choices(container)[0], 'ArrowRight')).not.toThrow();
  });
});

describe('drop-down', () => {
  function pick(select: HTMLSelectElement, index: number) {
    act(() => {
      select.selectedIndex = index;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  }

  it('hands back the number 50 for "50"', () => {
    const seen: unknown[] = [];
    const sizes = [10, 25, 50, 100].map((n) => ({ value: n, label: String(n) }));
    const { container } = mount(<Dropdown value={25} options={sizes} onChange={(v) => seen.push(v)} />);
    const select = container.querySelector('select')!;
    expect(select.value).toBe('25');
    pick(select, 2);
    expect(seen).toEqual([50]);
    expect(typeof seen[0]).toBe('number');
  });

  it('hands back the text "all" after season numbers, and shows the mark', () => {
    const seen: unknown[] = [];
    const seasons: DropdownOption[] = [
      { value: 1, label: 'Season 1' },
      { value: 2, label: 'Season 2' },
      { value: 'all', label: 'View all seasons' },
    ];
    const { container } = mount(<Dropdown value="2" options={seasons} onChange={(v) => seen.push(v)} />);
    const select = container.querySelector('select')!;
    expect(select.value).toBe('2');
    pick(select, 2);
    pick(select, 0);
    expect(seen).toEqual(['all', 1]);
    expect(container.querySelector('.dropdown-mark')!.textContent).toBe('▾');
  });

  it('is disabled when asked', () => {
    const { container } = mount(
      <Dropdown value={1} options={[{ value: 1, label: 'One' }]} onChange={() => {}} disabled />,
    );
    expect(container.querySelector('select')!.disabled).toBe(true);
  });
});
