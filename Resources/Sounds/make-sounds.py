#!/usr/bin/env python3
"""Synthesises the four notification sounds (tink, pop, submarine, glass) as 16-bit mono WAV files
next to this script. Run it again after changing a recipe; the output is deterministic."""

import math
import os
import struct
import wave

RATE = 44100
HERE = os.path.dirname(os.path.abspath(__file__))


def render(seconds, sample):
    count = int(seconds * RATE)
    raw = [sample(i / RATE) for i in range(count)]
    # Short fades at both ends so that no sound starts or stops with a click.
    fade = int(0.004 * RATE)
    for i in range(min(fade, count)):
        raw[i] *= i / fade
        raw[count - 1 - i] *= i / fade
    peak = max(abs(v) for v in raw) or 1.0
    gain = 0.7 / peak  # about -3 dBFS
    return [int(round(v * gain * 32767)) for v in raw]


def bell(partials, decay):
    def sample(t):
        return sum(level * math.sin(2 * math.pi * freq * t) * math.exp(-t / (decay * tau))
                   for freq, level, tau in partials)
    return sample


def tink(t):
    return bell([(2637, 1.0, 1.0), (5274, 0.3, 0.5), (7910, 0.1, 0.3)], 0.05)(t)


def pop(t):
    # A falling chirp: the phase integrates a frequency sliding from 900 Hz to 300 Hz.
    span = 0.12
    f0, f1 = 900.0, 300.0
    phase = 2 * math.pi * (f0 * t + (f1 - f0) * t * t / (2 * span))
    return math.sin(phase) * math.exp(-t / 0.03)


def submarine(t):
    attack = min(1.0, t / 0.02)
    vibrato = 1 + 0.004 * math.sin(2 * math.pi * 5 * t)
    tone = math.sin(2 * math.pi * 520 * vibrato * t) + 0.2 * math.sin(2 * math.pi * 1040 * t)
    return attack * tone * math.exp(-t / 0.3)


def glass(t):
    return bell([(1568, 1.0, 1.0), (3136, 0.4, 0.7), (4700, 0.2, 0.5)], 0.18)(t)


SOUNDS = {"tink": (0.3, tink), "pop": (0.12, pop), "submarine": (0.9, submarine),
          "glass": (0.7, glass)}


def main():
    for name, (seconds, sample) in SOUNDS.items():
        samples = render(seconds, sample)
        with wave.open(os.path.join(HERE, name + ".wav"), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
