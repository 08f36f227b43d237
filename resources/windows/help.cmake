# The help file of the Windows build: the same topics as PELNAX.hlp, with
# Windows' paths, tools and names, and where Windows keeps the saves of a game
# below Program Files. Every change must find its text: a help file edited so
# that one no longer matches stops the build instead of mixing the systems.
function(pelnax_windows_help source output)
  file(READ ${source} help)
  set(virtual_store [[
■ Program Files の中のセーブデータ
ゲームが C:\Program Files (x86) などの中にあると、Windows はゲームが書いたセーブデータを
ユーザーごとの仮想ストア（例: C:\Users\ユーザー名\AppData\Local\VirtualStore\Program Files (x86)\ZANTORE\SAVE\DATA1.ztv）に置き、
ゲームはそちらを読みます。このプログラムも、そこにあるほうを読み込んで書き換え、バックアップもその隣に作ります。
フォルダーをどの名前で選んでも（C:\PROGRA~2 のような短い名前、ジャンクションやリンク、subst のドライブ、
\\?\C:\… や \\.\C:\… の形）、パスが 260 文字を超えても、同じように仮想ストアのほうを見つけます。
仮想ストアにまだコピーが無く、Program Files のセーブデータに書き込めるときは、そのセーブデータを書き換えます。
バックアップはいつも、実際に書き換えるセーブデータと同じフォルダーに作ります。
仮想ストアにしかないセーブデータは、「ファイル読み込み」の画面でゲームのフォルダーを開くと、
左側に加わる同じ名前のフォルダーから選べます。

■ 名前の末尾の点と空白
Windows はファイル名の末尾の「.」と空白を取り除きます（「DATA1.ztv. 」は DATA1.ztv のことです）。
バックアップの名前も、取り除いたあとの名前から作ります（DATA1.BAK）。

]])
  set(changes
    [[/home/player/save/DATA1]] [[C:\Games\ZANTORE\SAVE\DATA1]]
    [[端末では次のようにします。]] [[コマンド プロンプトでは次のようにします。]]
    [[    cp ]] [[    copy ]]
    [[ファイルマネージャー]] [[エクスプローラー]]
    [[「アプリケーションで開く」]] [[「プログラムから開く」]]
    [[セーブデータと同じアクセス権とグループ（root で書き込んだときは持ち主も）になります。
DATA1.BAK がシンボリックリンクなら、リンク先に作ります。
]] [[セーブデータと同じ属性（読み取り専用は除きます）になります。
]]
    [[■ 元に戻すには]] "${virtual_store}■ 元に戻すには")
  while(changes)
    list(POP_FRONT changes from to)
    string(FIND "${help}" "${from}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${source} no longer says \"${from}\": update resources/windows/help.cmake")
    endif()
    string(REPLACE "${from}" "${to}" help "${help}")
  endwhile()
  file(WRITE ${output} "${help}")
endfunction()
