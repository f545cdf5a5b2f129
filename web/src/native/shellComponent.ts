// Calls of the shell's component operations ("plugin:<component>|<operation>")
// and the checks of their answers: a wrapper never hands on an answer of the
// wrong shape, it rejects with a text saying what was expected. Answers are
// never quoted in that text, since some carry secrets (vault records).
import { invoke } from "./bridge";

/** Marks an answer that does not have the expected shape. */
export const WRONG_SHAPE: unique symbol = Symbol("wrong shape");

/** Reads one answer; WRONG_SHAPE when it does not have the expected shape. */
export type AnswerReader<T> = (answer: unknown) => T | typeof WRONG_SHAPE;

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

/** The command name a page uses for a component operation. */
export function componentCommand(component: string, operation: string): string {
  return `plugin:${component}|${operation}`;
}

/** The rejection text of an answer that is not what `expected` says. */
export function unexpectedAnswer(command: string, expected: string): string {
  return `unexpected answer of ${command}: expected ${expected}`;
}

/** Runs a component operation and reads its answer; rejects with the native text or the shape text. */
export async function callComponent<T>(
  component: string,
  operation: string,
  args: Record<string, unknown>,
  read: AnswerReader<T>,
  expected: string,
): Promise<T> {
  const command = componentCommand(component, operation);
  const value = read(await invoke(command, args));
  if (value === WRONG_SHAPE) throw unexpectedAnswer(command, expected);
  return value;
}

/** As callComponent for an operation without a result; whatever it answers is dropped. */
export async function runComponent(component: string, operation: string, args: Record<string, unknown>): Promise<void> {
  await invoke(componentCommand(component, operation), args);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const I32_MIN = -(2 ** 31);
const I32_MAX = 2 ** 31 - 1;
const U32_MAX = 2 ** 32 - 1;

function isI32(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= I32_MIN && (value as number) <= I32_MAX;
}

function isU32(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= U32_MAX;
}

export const readBoolean: AnswerReader<boolean> = (a) => (typeof a === "boolean" ? a : WRONG_SHAPE);

export const readString: AnswerReader<string> = (a) => (typeof a === "string" ? a : WRONG_SHAPE);

export const readStringList: AnswerReader<string[]> = (a) =>
  Array.isArray(a) && a.every((s) => typeof s === "string") ? [...(a as string[])] : WRONG_SHAPE;

/** A reader that also takes null. */
export function orNull<T>(read: AnswerReader<T>): AnswerReader<T | null> {
  return (a) => (a === null ? null : read(a));
}

export const readPosition: AnswerReader<PhysicalPosition> = (a) =>
  isRecord(a) && isI32(a.x) && isI32(a.y) ? { x: a.x, y: a.y } : WRONG_SHAPE;

export const readSize: AnswerReader<PhysicalSize> = (a) =>
  isRecord(a) && isU32(a.width) && isU32(a.height) ? { width: a.width, height: a.height } : WRONG_SHAPE;

/** Record bytes: an array of whole numbers 0..255. */
export const readBytes: AnswerReader<Uint8Array> = (a) => {
  if (!Array.isArray(a)) return WRONG_SHAPE;
  for (const b of a) if (!Number.isInteger(b) || b < 0 || b > 255) return WRONG_SHAPE;
  return Uint8Array.from(a as number[]);
};

/** Reads a record member by member; WRONG_SHAPE when one member does not read. */
export function readRecord<T>(readers: { [K in keyof T]: AnswerReader<T[K]> }): AnswerReader<T> {
  return (a) => {
    if (!isRecord(a)) return WRONG_SHAPE;
    const out = {} as T;
    for (const key of Object.keys(readers) as Array<keyof T>) {
      const value = readers[key](a[key as string]);
      if (value === WRONG_SHAPE) return WRONG_SHAPE;
      out[key] = value;
    }
    return out;
  };
}
