import type { IncomingMessage, ServerResponse } from "node:http";
import type { Socket } from "node:net";

type Route = (req: IncomingMessage, res: ServerResponse) => Promise<void>;

export function openRequestFrame(fields?: Record<string, unknown>, now?: number): Record<string, unknown>;
export function pagesRoutes(deps: {
  send(res: ServerResponse, status: number, body: unknown): void;
  readBody(req: IncomingMessage): Promise<unknown>;
  sockets(): Iterable<Socket>;
}): Record<string, Route>;
