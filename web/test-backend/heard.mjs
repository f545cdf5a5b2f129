// What the fake backend heard in a turn: the captured audio of type-1 frames, 16-bit
// little-endian mono samples at 16000 Hz, summed up in a few figures and one sentence.

export const CAPTURE_RATE = 16000;

// Below this RMS (of full scale) a capture counts as silence and has no pitch.
const SILENCE_RMS = 0.003;

/**
 * Figures of the samples in `chunks` (Buffers or Uint8Arrays, split anywhere, odd
 * lengths included): {samples, duration_ms, rms, peak, dbfs, hz}; `dbfs` is null for
 * silence and `hz` (the dominant frequency by zero crossings) is null below the floor.
 */
export function audioFacts(chunks) {
  const whole = Buffer.concat(chunks.map((c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength)));
  const samples = Math.floor(whole.length / 2);
  let sum = 0;
  let peak = 0;
  let crossings = 0;
  let previous = 0;
  for (let i = 0; i < samples; i++) {
    const s = whole.readInt16LE(i * 2);
    sum += s * s;
    peak = Math.max(peak, Math.abs(s) / 32768);
    if (i > 0 && previous < 0 !== s < 0) crossings++;
    previous = s;
  }
  const rms = samples > 0 ? Math.sqrt(sum / samples) / 32768 : 0;
  const seconds = samples / CAPTURE_RATE;
  return {
    samples,
    duration_ms: Math.round(seconds * 1000),
    rms,
    peak,
    dbfs: rms > 0 ? 20 * Math.log10(rms) : null,
    hz: rms >= SILENCE_RMS && seconds > 0 ? crossings / 2 / seconds : null,
  };
}

/** The canned answer that says what was heard. */
export function heardText(facts) {
  if (facts.samples === 0) return "I heard no audio in that turn.";
  const seconds = (facts.duration_ms / 1000).toFixed(1);
  if (facts.dbfs === null || facts.rms < SILENCE_RMS) return `I heard ${seconds} seconds of silence.`;
  const level = Math.round(facts.dbfs);
  const pitch = facts.hz === null ? "" : `, mostly around ${Math.round(facts.hz)} hertz`;
  return `I heard ${seconds} seconds of audio at ${level} dB full scale${pitch}.`;
}
