" Files ending in .vasm are VELDRIN sources.  So are .asm and .inc files
" that look like one: a line that starts with a preprocessor directive or
" holds a CITE statement, within the first 50 lines.
autocmd BufRead,BufNewFile *.vasm setfiletype veldrin
autocmd BufRead,BufNewFile *.asm,*.inc call s:DetectVeldrin()

function! s:DetectVeldrin() abort
  for line in getline(1, 50)
    if line =~# '^\s*##[:<~@.]' || line =~? '^\s*\%(\k\+\s*:\s*\)\=CITE\>'
      " The file was taken for another assembler first, whose plugin left
      " its guard behind; lift it, so that the VELDRIN plugin loads.
      unlet! b:did_ftplugin
      set filetype=veldrin
      return
    endif
  endfor
endfunction
