// The microphone level meter's state: a rolling row of bar heights.

export const LEVEL_METER_BARS = 80;
export const LEVEL_METER_SPACING = 4;
export const LEVEL_METER_TICK_MS = 33;

export interface LevelMeterState {
  values: number[];
  reference: number;
  voice: boolean;
}

export function initialLevelMeterState(): LevelMeterState {
  return { values: [], reference: 0.08, voice: false };
}

export function levelMeterStep(state: LevelMeterState, amplitude: number): LevelMeterState {
  const e = Math.min(1, Math.max(0, Number.isFinite(amplitude) ? amplitude : 0));
  const reference = Math.max(e, state.reference * 0.995, 0.08);
  const voice = state.voice ? e >= 0.015 : e >= 0.025;
  const level = voice ? Math.sqrt(Math.min(1, e / reference)) : 0;
  const last = state.values.length > 0 ? state.values[state.values.length - 1]! : 0;
  const values = [...state.values, Math.max(level, last * 0.75)];
  if (values.length > LEVEL_METER_BARS) values.splice(0, values.length - LEVEL_METER_BARS);
  return { values, reference, voice };
}

export interface MeterBar {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function levelMeterBar(value: number, index: number, height: number): MeterBar {
  const x = LEVEL_METER_SPACING * index;
  const middle = height / 2;
  if (value < 0.02) return { x, y: middle - 1, width: 2, height: 2 };
  const half = Math.max(3, Math.min(value, 1) * height * 0.45);
  return { x, y: middle - half, width: 2, height: 2 * half };
}
