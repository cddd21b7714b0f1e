" Files ending in .vasm are VELDRIN sources.  So are .asm and .inc files
" that look like one within their first 50 lines: a line with a preprocessor
" directive (at its start, after a blank, a comma or a parenthesis), a
" statement of an instruction that other assemblers lack (CITE, COPY, NORM,
" NAND, OUTPUT; labelled or not, in any case), or STOP alone.
autocmd BufRead,BufNewFile *.vasm setfiletype veldrin
autocmd BufRead,BufNewFile *.asm,*.inc call s:DetectVeldrin()

function! s:DetectVeldrin() abort
  for line in getline(1, 50)
    if line =~# '\%(^\|[[:blank:],(]\)##[:<~@.$_{}i]'
          \ || line =~? '^\s*\%(\k\+\s*:\s*\)\=\%(CITE\|COPY\|NORM\|NAND\|OUTPUT\)\>'
          \ || line =~? '^\s*\%(\k\+\s*:\s*\)\=STOP\s*\%(;.*\)\=$'
      " The file was taken for another assembler first, whose plugin left
      " its guard behind; lift it, so that the VELDRIN plugin loads.
      unlet! b:did_ftplugin
      set filetype=veldrin
      return
    endif
  endfor
endfunction
