import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '../testing/mount';
import { LOGO_PARTS, Logo, partLength } from './Logo';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the logo', () => {
  it('measures each outline along its length', () => {
    expect(LOGO_PARTS).toHaveLength(8);
    const lengths = LOGO_PARTS.map(partLength);
    expect(lengths[0]).toBeCloseTo(2 * Math.PI * 80, 6); // the round head
    expect(lengths[1]).toBeCloseTo(2 * Math.PI * 43, 6);
    expect(lengths[2]).toBeCloseTo(2 * Math.PI * 28, 6);
    // The smile is longer than its 72-unit chord and shorter than the two sides of its control triangle.
    expect(lengths[3]).toBeGreaterThan(72);
    expect(lengths[3]).toBeLessThan(2 * Math.hypot(36, 48));
    expect(lengths[7]).toBeCloseTo(2 * (144 + 40) - 80 + 2 * Math.PI * 10, 6);
  });

  it('starts hidden and draws itself 50 ms after it is shown, part after part', () => {
    vi.useFakeTimers();
    const { container } = mount(<Logo height="6rem" />);
    const svg = container.querySelector('svg')!;
    const parts = [...svg.querySelectorAll('.logo-part')] as SVGElement[];
    expect(svg.getAttribute('viewBox')).toBe('0 0 256 280');
    expect(svg.style.height).toBe('6rem');
    expect(parts).toHaveLength(8);
    expect(parts[0].style.strokeDashoffset).toBe(parts[0].style.strokeDasharray);
    act(() => {
      vi.advanceTimersByTime(49);
    });
    expect(svg.classList.contains('logo-active')).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(svg.classList.contains('logo-active')).toBe(true);
    expect(parts.map((p) => p.style.strokeDashoffset)).toEqual(Array(8).fill('0'));
    expect(parts[2].style.transition).toContain('stroke-dashoffset 1s cubic-bezier(.47,0,.745,.715) 0.24s');
    expect(parts[2].style.transition).toContain('fill-opacity 0.7s cubic-bezier(.47,0,.745,.715) 1.00s');
  });
});
