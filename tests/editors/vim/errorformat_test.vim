" Reads a file of diagnostics in the form veldrin-run writes them with the
" compiler plugin's errorformat and checks the quickfix list: file, line,
" column, type and text of every entry, an include chain in the text of its
" error, and nothing from the source and caret lines or placeless notes.
"
" Usage: vim -Nu NONE -i NONE -n -es --cmd "let g:root = 'SOURCE_DIR'" -S errorformat_test.vim
let &runtimepath = g:root . '/editors/vim,' . &runtimepath
compiler veldrin
execute 'cd ' . fnameescape(g:root . '/tests/editors')
cgetfile diagnostics.txt

let s:expected = [
      \ ['prog.asm', 3, 5, 'e', "cannot parse this statement: ']' is not an operand"],
      \ ['lib/more.inc', 7, 1, 'e', "lib/defs.inc:1,\nprog.asm:2:\nunknown preprocessor directive '##q'"],
      \ ['prog.asm', 9, 12, 'w', 'not enough arguments for macro PAIR'],
      \ ['prog.asm', 9, 12, 'n', 'the expanded line reads: ADD a,'],
      \ ['prog.asm', 12, 0, 'e', 'nothing to compile'],
      \ ]
let s:actual = map(getqflist(), {_, e -> e.lnum > 0 ? [bufname(e.bufnr), e.lnum, e.col, e.type, e.text] : [e.text]})
if s:actual ==# s:expected
  qall!
endif
call writefile(['expected:'] + map(copy(s:expected), 'string(v:val)')
      \ + ['found:'] + map(copy(s:actual), 'string(v:val)'), '/dev/stderr')
cquit!
