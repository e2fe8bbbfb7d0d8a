// Terminal output arrives with colour and cursor sequences; markers are matched
// on the plain text that remains once they are gone.
// Parameters may be split by colons as well as semicolons (ESC[38:2::255:0:0m).
const CONTROL_SEQUENCE = /\x1b\[[0-9;:?><=!]*[ -/]*[@-~]/g

/** Removes every CSI sequence (ESC "[" parameters, intermediates, final byte); other text stays. */
export function stripAnsi(text: string): string {
  return text.replace(CONTROL_SEQUENCE, '')
}
