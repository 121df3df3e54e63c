/**
 * Incremental parser for a server-sent event stream. Network chunks may split a
 * message anywhere (even inside a line), so text is buffered until a complete line
 * arrives, and a message is handed on only at the blank line that ends it.
 */
export class SseParser {
  private buffer = '';
  private data: string[] = [];

  constructor(private readonly onMessage: (data: string) => void) {}

  push(text: string): void {
    this.buffer += text;
    for (;;) {
      const match = /\r\n|\r|\n/.exec(this.buffer);
      // A lone "\r" at the end may be the first half of "\r\n": wait for more.
      if (!match || (match[0] === '\r' && match.index === this.buffer.length - 1)) break;
      const line = this.buffer.slice(0, match.index);
      this.buffer = this.buffer.slice(match.index + match[0].length);
      this.line(line);
    }
  }

  private line(line: string): void {
    if (line === '') {
      if (this.data.length > 0) {
        const data = this.data.join('\n');
        this.data = [];
        this.onMessage(data);
      }
      return;
    }
    if (line.startsWith(':')) return; // keep-alive comment
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') this.data.push(value);
    // Other fields (event, id, retry) are not used: the event name travels inside data.
  }
}
