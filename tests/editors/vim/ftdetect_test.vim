" Filetype detection of .asm and .inc files by their content: VELDRIN
" sources whose lines begin with neither CITE nor a label before CITE are
" recognised by their directives or mnemonics; another assembler's source
" is not taken for one.
"
" Usage: vim -Nu NONE -i NONE -n -es --cmd "let g:root = 'SOURCE_DIR'" -S ftdetect_test.vim
let &runtimepath = g:root . '/editors/vim,' . &runtimepath
filetype on

let s:dir = tempname()
call mkdir(s:dir)
let s:cases = [
      \ ['output.asm', ['; prints H', '        OUTPUT h', '        STOP', 'h:      72'], 1],
      \ ['lower.asm', ['loop:   norm <, a, b', '        copy a, b, n'], 1],
      \ ['stop.inc', ['; the end of every program', 'done: STOP ; here'], 1],
      \ ['seed.inc', ['; a number new at every compile', '        ADD one, ##$'], 1],
      \ ['guarded.asm', ['        ADD a, b', '##~DEBUG', '        OUTPUT a', '##.'], 1],
      \ ['nasm.asm', ['section .text', 'global _start', '_start: mov eax, 1', '        add eax, 2',
      \              '        int 0x80 ; stop'], 0],
      \ ['defs.inc', ['#define STOP 1', '#define CONCAT(a, b) a##b'], 0],
      \ ]
let s:failures = []
for [s:name, s:lines, s:veldrin] in s:cases
  call writefile(s:lines, s:dir . '/' . s:name)
  execute 'silent edit ' . fnameescape(s:dir . '/' . s:name)
  if (&filetype ==# 'veldrin') != s:veldrin
    call add(s:failures, s:name . ': filetype "' . &filetype . '"')
  endif
  bwipeout!
endfor

call delete(s:dir, 'rf')
if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit!
