// The connection-check page's copy buttons use the interface's one copy-with-mark.
export { COPIED_MARK_MS, useCopyMark } from '../base/useCopyMark'
